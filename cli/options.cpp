/*
 * Turns the command line into one Options value, or prints a complaint and yields nothing.
 * parse_options works in two passes: the getopt loop records each option and refuses bad numbers
 * and clashing forms or actions at once, then a chain of checks refuses combinations that make no
 * sense together. Because those checks wait until every option is known, the order of options on
 * the command line does not matter to them. The help and version texts are printed from here too,
 * when the caller finds that action in the result.
 */
#include "cli/options.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef MORLIX_VERSION
// A build that defines this must pass a quoted string, since print_version hands it to %s.
#define MORLIX_VERSION "unknown"
#endif

namespace morlix::cli {

namespace {

// Long options without a short form take codes above the byte range.
enum : int {
    // The codes run on from here to 277 for opt_version, clear of the letters 'd', 'i', 'w' and
    // 'o' and of the '?' that getopt returns on an error.
    opt_base64 = 256,
    opt_base64url,
    opt_base32,
    opt_base32hex,
    opt_base16,
    opt_hex,
    opt_z85,
    opt_ascii85,
    opt_qp,
    opt_uu,
    opt_crc32,
    opt_crc_hqx,
    opt_threads,
    opt_progress,
    opt_no_progress,
    opt_crlf,
    opt_binary,
    opt_adobe,
    opt_name,
    opt_use_name,
    opt_help,
    opt_version,
};

// With a null flag field, getopt_long returns the last field of the matching row, which the switch
// in parse_options then handles. Long options that have a short form return its letter, so both
// spellings share one case. The row of zeros marks the end of the table and must stay last.
constexpr option long_options[] = {
    {"base64", no_argument, nullptr, opt_base64},
    {"base64url", no_argument, nullptr, opt_base64url},
    {"base32", no_argument, nullptr, opt_base32},
    {"base32hex", no_argument, nullptr, opt_base32hex},
    {"base16", no_argument, nullptr, opt_base16},
    {"hex", no_argument, nullptr, opt_hex},
    {"z85", no_argument, nullptr, opt_z85},
    {"ascii85", no_argument, nullptr, opt_ascii85},
    {"qp", no_argument, nullptr, opt_qp},
    {"uu", no_argument, nullptr, opt_uu},
    {"crc32", no_argument, nullptr, opt_crc32},
    {"crc-hqx", no_argument, nullptr, opt_crc_hqx},
    {"decode", no_argument, nullptr, 'd'},
    {"ignore-garbage", no_argument, nullptr, 'i'},
    {"wrap", required_argument, nullptr, 'w'},
    {"output", required_argument, nullptr, 'o'},
    {"threads", required_argument, nullptr, opt_threads},
    {"progress", no_argument, nullptr, opt_progress},
    {"no-progress", no_argument, nullptr, opt_no_progress},
    {"crlf", no_argument, nullptr, opt_crlf},
    {"binary", no_argument, nullptr, opt_binary},
    {"adobe", no_argument, nullptr, opt_adobe},
    {"name", required_argument, nullptr, opt_name},
    {"use-name", no_argument, nullptr, opt_use_name},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// The limit is also written out as 64 in the --threads complaint and in the help text, so a change
// here has to be made in those places as well.
constexpr unsigned max_threads = 64;

// The format may hold at most one %s, and a call without an argument must have none. Text typed by
// the user goes in as the argument, not as the format, so a percent sign in it is printed as it
// stands.
void usage_error(const char* format, const char* argument = nullptr) {
    std::fputs("morlix: ", stderr);
    std::fprintf(stderr, format, argument);
    std::fputs("\nTry 'morlix --help' for more information.\n", stderr);
}

// A whole number in decimal, nothing else: no sign, no space, no suffix.
bool parse_count(const char* text, std::uint64_t& value) {
    // An empty text would pass the digit loop and come out of strtoull as 0.
    if (!*text) return false;
    for (const char* p = text; *p; ++p) {
        // strtoull itself skips leading spaces and takes a sign, turning -1 into a huge number, so
        // everything but digits is refused beforehand.
        if (*p < '0' || *p > '9') return false;
    }
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like an overflow. With 64 bits, 18446744073709551615 is taken and
    // 18446744073709551616 is refused.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno == ERANGE || *end) return false;
    value = parsed;
    return true;
}

// Gives the option's spelling for use in messages. The enumerator's number is the index, so the
// names must stand in the order of Form, and a new form needs its entry here.
const char* form_option(Form form) {
    static constexpr const char* names[] = {"--base64", "--base64url", "--base32", "--base32hex", "--base16",
                                            "--hex",    "--z85",       "--ascii85", "--qp",       "--uu"};
    return names[static_cast<int>(form)];
}

}  // namespace

// The file names in the result point into argv, so argv has to outlive it. The array is also
// reordered during the scan, which is why it is not const.
std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    bool form_given = false;
    bool action_given = false;
    bool name_given = false;
    // getopt prints its own complaint ("unrecognized option", "requires an argument")
    // under the program's name.
    opterr = 1;
    optind = 1;
    for (;;) {
        // GNU getopt_long by default moves operands behind the options as it scans, so a file may
        // come before an option: in "morlix data -d" the -d still counts. At the end optind is the
        // index of the first operand.
        const int c = getopt_long(argc, argv, "diw:o:", long_options, nullptr);
        if (c == -1) break;
        Form form = Form::base64;
        Action action = Action::code;
        // Cases that choose a form or an action break and reach the clash checks below the switch;
        // those that only set a field continue with the next option. A new case has to end in the
        // matching way, as a break without setting either would count as giving --base64.
        switch (c) {
            case opt_base64: form = Form::base64; break;
            case opt_base64url: form = Form::base64url; break;
            case opt_base32: form = Form::base32; break;
            case opt_base32hex: form = Form::base32hex; break;
            case opt_base16: form = Form::base16; break;
            case opt_hex: form = Form::hex; break;
            case opt_z85: form = Form::z85; break;
            case opt_ascii85: form = Form::ascii85; break;
            case opt_qp: form = Form::qp; break;
            case opt_uu: form = Form::uu; break;
            case opt_crc32: action = Action::crc32; break;
            case opt_crc_hqx: action = Action::crc_hqx; break;
            // Help and version return at once, so later arguments are not looked at and the
            // combination checks are skipped.
            case opt_help: options.action = Action::help; return options;
            case opt_version: options.action = Action::version; return options;
            case 'd': options.decode = true; continue;
            case 'i': options.ignore_garbage = true; continue;
            case 'w': {
                std::uint64_t cols = 0;
                // Lines longer than this would not fit the buffers of one chunk.
                if (!parse_count(optarg, cols) || cols > (std::uint64_t{1} << 30)) {
                    usage_error("invalid wrap size: '%s'", optarg);
                    return std::nullopt;
                }
                options.wrap = static_cast<std::size_t>(cols);
                continue;
            }
            case 'o': options.output = optarg; continue;
            case opt_threads: {
                std::uint64_t n = 0;
                // Zero is refused because a thread count of 0 in Options means that none was
                // given, which leaves the choice to the program.
                if (!parse_count(optarg, n) || n == 0 || n > max_threads) {
                    usage_error("invalid number of threads: '%s' (1 to 64)", optarg);
                    return std::nullopt;
                }
                options.threads = static_cast<unsigned>(n);
                continue;
            }
            // The last of --progress and --no-progress wins.
            case opt_progress: options.progress = 1; continue;
            case opt_no_progress: options.progress = 0; continue;
            case opt_crlf: options.crlf = true; continue;
            case opt_binary: options.qp_binary = true; continue;
            case opt_adobe: options.adobe = true; continue;
            case opt_name:
                options.uu_name = optarg;
                // A flag of its own tells an empty --name= from no --name at all, which the string
                // alone could not.
                name_given = true;
                continue;
            case opt_use_name: options.uu_use_name = true; continue;
            default:
                // getopt has already printed what is wrong, so only the hint is added.
                std::fputs("Try 'morlix --help' for more information.\n", stderr);
                return std::nullopt;
        }
        if (action != Action::code) {
            // Repeating the same action is harmless: --crc32 --crc32 passes, --crc32 --crc-hqx
            // does not.
            if (action_given && action != options.action) {
                usage_error("--crc32 and --crc-hqx are one action each: give one");
                return std::nullopt;
            }
            options.action = action;
            action_given = true;
        } else {
            // form_given is needed because options.form holds a value even before any form is
            // named. The message can name the earlier form since options.form is overwritten only
            // after this check.
            if (form_given && form != options.form) {
                usage_error("more than one text form given: %s and another", form_option(options.form));
                return std::nullopt;
            }
            options.form = form;
            form_given = true;
        }
    }
    for (int k = optind; k < argc; ++k) options.files.push_back(argv[k]);

    // Checksum actions return inside this block, so the rules after it deal with encoding and
    // decoding only.
    if (options.action != Action::code) {
        if (form_given || options.decode || options.wrap || options.output || options.crlf || options.qp_binary ||
            options.adobe || name_given || options.uu_use_name) {
            usage_error("%s takes only files (and --threads, --progress)",
                        options.action == Action::crc32 ? "--crc32" : "--crc-hqx");
            return std::nullopt;
        }
        return options;
    }
    // Coding takes a single input; files[1] is the first operand too many.
    if (options.files.size() > 1) {
        usage_error("extra operand '%s'", options.files[1]);
        return std::nullopt;
    }
    const Form form = options.form;
    if (options.wrap && (form == Form::qp || form == Form::uu)) {
        usage_error("%s has lines of its own: -w does not apply", form_option(form));
        return std::nullopt;
    }
    // From here on the direction matters: options that shape encoded text are refused with -d, and
    // --use-name is refused without it.
    if (options.decode) {
        if (options.wrap) {
            usage_error("-w is for encoding");
            return std::nullopt;
        }
        if (options.crlf) {
            usage_error("--crlf is for encoding: decoding takes LF and CR LF line ends alike");
            return std::nullopt;
        }
        if (name_given) {
            usage_error("--name is for uu encoding");
            return std::nullopt;
        }
    } else if (options.uu_use_name) {
        usage_error("--use-name is for uu decoding (-d --uu)");
        return std::nullopt;
    }
    if (options.qp_binary && (form != Form::qp || options.decode)) {
        usage_error("--binary is for qp encoding");
        return std::nullopt;
    }
    // Unlike --binary, --adobe is accepted in both directions.
    if (options.adobe && form != Form::ascii85) {
        usage_error("--adobe is for --ascii85");
        return std::nullopt;
    }
    // The direction checks above leave at most one of the two set, --name when encoding and
    // --use-name when decoding, so the message names the one that was given.
    if ((name_given || options.uu_use_name) && form != Form::uu) {
        usage_error("%s is for --uu", name_given ? "--name" : "--use-name");
        return std::nullopt;
    }
    // With --use-name the output is opened only once the begin line has been read, so there is no
    // place for a second name.
    if (options.uu_use_name && options.output) {
        usage_error("--use-name and -o both name the output: give one");
        return std::nullopt;
    }
    // Only encoding gets this far with --crlf. The begin and end lines of a uu file are written
    // with a bare LF by the caller.
    if (options.crlf && form == Form::uu) {
        usage_error("--uu writes LF line ends");
        return std::nullopt;
    }
    // An empty name would later be taken as none given and replaced by the input's own, and a line
    // feed would break the begin line in two.
    if (name_given && (options.uu_name.empty() || options.uu_name.find('\n') != std::string::npos)) {
        usage_error("--name takes a name of one line");
        return std::nullopt;
    }
    return options;
}

// Goes to standard output, unlike the complaints, so it can be piped. The defaults and limits in
// the text are typed by hand and have to follow the code.
void print_help() {
    std::fputs(
        "Usage: morlix [FORM] [-d] [-i] [-w COLS] [-o OUT] [--threads N] [--progress] [FILE]\n"
        "  or:  morlix --crc32|--crc-hqx [FILE]...\n"
        "Encode or decode FILE, or standard input, to standard output or OUT.\n"
        "With no FILE, or when FILE is -, read standard input.\n"
        "\n"
        "Forms (one; --base64 when none is given):\n"
        "      --base64          Base64 (RFC 4648 section 4)\n"
        "      --base64url       URL- and file-name-safe Base64 (RFC 4648 section 5)\n"
        "      --base32          Base32 (RFC 4648 section 6)\n"
        "      --base32hex       Base32 with the extended hex alphabet (RFC 4648 section 7)\n"
        "      --base16          hexadecimal, upper case (RFC 4648 section 8)\n"
        "      --hex             hexadecimal, lower case (as xxd -p)\n"
        "      --z85             Z85 (ZeroMQ RFC 32); whole groups of 4 bytes only\n"
        "      --ascii85         Ascii85, as PostScript and PDF write it\n"
        "      --qp              quoted-printable (RFC 2045), lines of at most 76\n"
        "      --uu              a uuencoded file: begin line, lines of 45 bytes, end line\n"
        "\n"
        "  -d, --decode          decode data\n"
        "  -i, --ignore-garbage  when decoding, skip every byte outside the alphabet\n"
        "  -w, --wrap=COLS       wrap encoded lines after COLS characters (default 76);\n"
        "                          0 for one line\n"
        "  -o, --output=OUT      write OUT instead of standard output: a regular file is\n"
        "                          replaced only when all went well; a device or a pipe\n"
        "                          is written in place\n"
        "      --threads=N       code large inputs on N threads (1 to 64); the default\n"
        "                          is what pays for the form\n"
        "      --progress        show progress on standard error; --no-progress: never.\n"
        "                          By default shown when standard error is a terminal\n"
        "                          and the input a large file\n"
        "      --crlf            end encoded lines with CR LF\n"
        "      --binary          qp: line ends are data, encoded as =0D and =0A\n"
        "      --adobe           ascii85: frame the text in <~ and ~>\n"
        "      --name=NAME       uu encoding: the name on the begin line (default: the\n"
        "                          input's file name, or - for standard input)\n"
        "      --use-name        uu decoding: write to the file the begin line names, a\n"
        "                          plain name in the current folder (no / and no ..)\n"
        "      --crc32           print the CRC-32 (zlib's) of each FILE\n"
        "      --crc-hqx         print the CRC-CCITT (BinHex 4's, from 0) of each FILE\n"
        "      --help            display this help and exit\n"
        "      --version         output version information and exit\n"
        "\n"
        "Decoding takes LF and CR LF line ends. On bad data, everything before the fault\n"
        "is written, then 'morlix: FILE: invalid input at offset N: REASON'.\n"
        "Exit status: 0 on success, 1 on bad data or an I/O error, 2 on a usage error,\n"
        "130 when interrupted.\n",
        stdout);
}

// The text may still sit in stdio's buffer on return; the caller flushes it before ending the
// process with _exit.
void print_version() { std::printf("morlix %s\n", MORLIX_VERSION); }

}  // namespace morlix::cli
