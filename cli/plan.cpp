#include "cli/plan.hpp"

#include <cstdio>
#include <numeric>

namespace morlix::cli {

namespace {

struct FormInfo {
    stream::Format format;
    const char* option;
    std::size_t in_group;   // bytes of a group
    std::size_t out_group;  // characters of a group
};

constexpr FormInfo form_info(Form form) {
    switch (form) {
        case Form::base64: return {stream::Format::base64, "--base64", 3, 4};
        case Form::base64url: return {stream::Format::base64url, "--base64url", 3, 4};
        case Form::base32: return {stream::Format::base32, "--base32", 5, 8};
        case Form::base32hex: return {stream::Format::base32hex, "--base32hex", 5, 8};
        case Form::base16: return {stream::Format::hex, "--base16", 1, 2};
        case Form::hex: return {stream::Format::hex, "--hex", 1, 2};
        case Form::z85: return {stream::Format::z85, "--z85", 4, 5};
        case Form::ascii85: return {stream::Format::ascii85, "--ascii85", 4, 5};
        case Form::qp: return {stream::Format::qp, "--qp", 1, 1};
        case Form::uu: return {stream::Format::uu, "--uu", 45, 62};
    }
    return {stream::Format::base64, "--base64", 3, 4};
}

// Bytes that make whole groups and whole lines of `wrap` characters: a chunk of a
// multiple of them starts and ends at a line start.
std::size_t whole_lines_unit(const FormInfo& info, std::size_t wrap) {
    if (wrap == 0) return info.in_group;
    return info.in_group * (wrap / std::gcd(wrap, info.out_group));
}

// Four threads wherever chunks code apart. The writing thread codes the chunks it
// writes itself while it keeps up with the reading, and the others are woken only
// for a backlog: forms that outrun the reading (most, at 5-10 GB/s on one core, AMD
// EPYC) cost the same on four as on one, and the slower ones (quoted-printable
// encoding, about 1.8 GB/s) go about twice as fast.
unsigned default_threads(const Plan& plan) { return plan.cut != Cut::none || plan.speculate_group ? 4 : 1; }

}  // namespace

std::optional<Plan> make_plan(const Options& options) {
    const FormInfo info = form_info(options.form);
    Plan plan;
    plan.decode = options.decode;
    plan.format = info.format;
    if (options.decode) {
        // Base64 text as an encoder writes it, lines apart: a byte outside the
        // alphabet is an error, as basenc has it, unless -i.
        if (options.form == Form::base64) plan.format = stream::Format::base64_strict;
        stream::DecoderOptions& d = plan.decoder;
        // Line ends, LF or CR LF, are what a text broken into lines has besides its
        // alphabet; -i skips everything else too.
        d.skip = options.ignore_garbage ? stream::Skip::nonalphabet : stream::Skip::lines;
        // Quoted-printable, Ascii85 and uu have rules of their own for what lies
        // between their characters.
        if (options.form == Form::qp || options.form == Form::ascii85 || options.form == Form::uu) {
            d.skip = stream::Skip::exact;
        }
        d.adobe = options.adobe;
        d.whole_file = options.form == Form::uu;
        // Quoted-printable text decodes alone after a line end, or where no escape
        // is open: chunks cut there take fresh decoders, side by side.
        if (options.form == Form::qp) plan.cut = Cut::qp_decode;
        if (!options.ignore_garbage) {
            switch (options.form) {
                case Form::base64:
                case Form::base64url:
                    plan.speculate_group = 4;
                    plan.speculate_bytes = 3;
                    break;
                case Form::base32:
                case Form::base32hex:
                    plan.speculate_group = 8;
                    plan.speculate_bytes = 5;
                    break;
                case Form::base16:
                case Form::hex:
                    plan.speculate_group = 2;
                    plan.speculate_bytes = 1;
                    break;
                case Form::z85:
                    plan.speculate_group = 5;
                    plan.speculate_bytes = 4;
                    break;
                default: break;
            }
        }
        if (!stream::can_decode(plan.format) || stream::check(plan.format, d)) {
            std::fprintf(stderr, "morlix: decoding %s is not available in this build\n", info.option);
            return std::nullopt;
        }
        plan.default_threads = default_threads(plan);
        return plan;
    }
    stream::EncoderOptions& e = plan.encoder;
    const std::size_t wrap = options.wrap.value_or(76);
    e.crlf = options.crlf;
    switch (options.form) {
        case Form::qp:
            e.istext = !options.qp_binary;
            // By chunks that code alone (cli/qp.hpp), on several threads, with the
            // line break asked for rather than the one of the input's first line.
            plan.qp_chunks = true;
            plan.qp_mode = {{.quotetabs = false, .istext = e.istext, .header = false}, options.crlf};
            plan.cut = Cut::qp_encode;
            plan.default_threads = default_threads(plan);
            return plan;
        case Form::uu:
            // sharutils' habit: the grave accent for a zero value.
            e.backtick = true;
            plan.uu_frame = true;
            plan.cut = Cut::unit;
            plan.unit = 45;
            break;
        case Form::ascii85:
            e.wrap = wrap;
            e.newline = wrap > 0;
            e.adobe = options.adobe;
            // "z" shortens the text of a zero group, so line ends fall where the data
            // puts them; on one line, and without the frame, groups code alone.
            plan.empty_stays_empty = !options.adobe;
            if (wrap == 0 && !options.adobe) {
                plan.cut = Cut::unit;
                plan.unit = 4;
            }
            break;
        default:
            e.wrap = wrap;
            e.newline = wrap > 0;
            e.uppercase = options.form == Form::base16;
            plan.empty_stays_empty = true;
            plan.cut = Cut::unit;
            plan.unit = whole_lines_unit(info, wrap);
            break;
    }
    if (!stream::can_encode(plan.format) || stream::check(plan.format, e)) {
        std::fprintf(stderr, "morlix: encoding %s is not available in this build\n", info.option);
        return std::nullopt;
    }
    plan.default_threads = default_threads(plan);
    return plan;
}

Coder::Coder(const Kernels& kernels, const Plan& plan) {
    if (plan.qp_chunks) {
        qp_encoder_.emplace(kernels, plan.qp_mode);
    } else if (plan.decode) {
        decoder_.emplace(kernels, plan.format, plan.decoder);
        uu_file_ = plan.format == stream::Format::uu;
    } else {
        encoder_.emplace(kernels, plan.format, plan.encoder);
    }
}

std::optional<UuHeader> Coder::uu_header() const {
    if (!decoder_) return std::nullopt;
    const std::optional<stream::UuHeader> header = decoder_->uu_header();
    if (!header) return std::nullopt;
    return UuHeader{header->mode, std::string(header->name)};
}

std::size_t Coder::bound(std::size_t n, bool final) const noexcept {
    if (qp_encoder_) return QpChunkEncoder::bound(n);
    // A uuencoded file's lines as an encoder writes them carry 45 bytes in 62
    // characters; the facade's bound allows for a text of empty lines (42 bytes
    // each), which would size every buffer 63 times the chunk. Text that writes more
    // than this stops the decoder short of room, and the caller goes on.
    if (uu_file_) return n + 64;
    return encoder_ ? encoder_->bound(n, final) : decoder_->bound(n, final);
}

stream::Step Coder::code(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                         bool final) noexcept {
    if (qp_encoder_) return qp_encoder_->encode(in, out, capacity, last_);
    return encoder_ ? encoder_->encode(in, out, capacity, final) : decoder_->decode(in, out, capacity, final);
}

stream::Fault Coder::fault() const noexcept {
    if (qp_encoder_) return {};
    return encoder_ ? encoder_->fault() : decoder_->fault();
}

void Coder::reset() noexcept {
    // The chunk encoder keeps nothing from one chunk to the next.
    if (qp_encoder_) return;
    if (encoder_) {
        encoder_->reset();
    } else {
        decoder_->reset();
    }
}

}  // namespace morlix::cli
