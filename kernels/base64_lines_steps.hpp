// The loop of the Base64 line encoders: whole groups encoded straight into their
// place in the output, line by line, each line's last characters and its line end
// stored together. Written once, compiled once per level: no include guard; a
// level's kernel file includes this inside its target region, in a namespace of its
// own, after defining `Segment` with
//   static std::uint8_t* put(const std::uint8_t* in, std::size_t groups, std::uint8_t* out,
//                            std::size_t end_size, bool crlf, const std::uint8_t* in_end,
//                            std::uint8_t* out_end)
// which writes the characters of `groups` groups and then `end_size` (0, 1 or 2)
// bytes of line end and returns the position after them; it may read up to `in_end`
// and write up to `out_end`, the bytes written past its own being rewritten by the
// calls after it, which go on from where it stopped; and with
//   static void lines(const std::uint8_t*& in, std::uint8_t*& out, std::size_t count,
//                     std::size_t line_groups, bool crlf)
// which writes `count` whole lines of `line_groups` groups, each with its line end,
// reading at most `before` bytes before them and reading and writing at most
// `slack` bytes past them (the caller sees to both), in a loop with no test of the
// ends.
//
// For lines that start at a group, that is wrap and column multiples of 4; others
// take stream::base64_encode_lines_via.

template <class Segment>
[[gnu::always_inline]] inline std::size_t encode_lines_in_place(std::span<const std::uint8_t> in, std::uint8_t* out,
                                                              const stream::LineLayout& layout,
                                                              std::size_t column) noexcept {
    std::size_t groups = in.size() / 3;
    if (groups == 0) return 0;
    const std::uint8_t* p = in.data();
    const std::uint8_t* const in_end = p + 3 * groups;
    std::uint8_t* o = out;
    std::uint8_t* const out_end = out + layout.size(column, 4 * groups);
    const std::size_t line_groups = layout.wrap / 4;
    const std::size_t end_size = layout.end_size();
    const bool crlf = layout.crlf;
    if (column >= layout.wrap) {
        // The line before ends with this call's first character.
        if (crlf) *o++ = '\r';
        *o++ = '\n';
        column = 0;
    }
    // The rest of the current line.
    std::size_t now = (layout.wrap - column) / 4;
    if (now >= groups) return static_cast<std::size_t>(Segment::put(p, groups, o, 0, crlf, in_end, out_end) - out);
    o = Segment::put(p, now, o, end_size, crlf, in_end, out_end);
    p += 3 * now;
    groups -= now;
    // Whole lines while their reads past them stay inside: the `slack` bytes of input
    // or more left after them make more text after the last of them, and more than
    // `slack` bytes of it (four characters for three bytes), the room for the writes
    // past them. One division, which counts on short inputs.
    const std::size_t line_in = 3 * line_groups;
    const std::size_t in_room = static_cast<std::size_t>(in_end - p);
    std::size_t count = in_room > Segment::slack ? (in_room - Segment::slack) / line_in : 0;
    if (count && static_cast<std::size_t>(p - in.data()) < Segment::before) {
        // The loop reads a little before its first line: this one goes the other way.
        o = Segment::put(p, line_groups, o, end_size, crlf, in_end, out_end);
        p += line_in;
        groups -= line_groups;
        --count;
    }
    if (count) {
        Segment::lines(p, o, count, line_groups, crlf);
        groups -= count * line_groups;
    }
    for (;;) {
        if (line_groups >= groups) {
            return static_cast<std::size_t>(Segment::put(p, groups, o, 0, crlf, in_end, out_end) - out);
        }
        o = Segment::put(p, line_groups, o, end_size, crlf, in_end, out_end);
        p += line_in;
        groups -= line_groups;
    }
}
