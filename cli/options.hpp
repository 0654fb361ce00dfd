// The command line of the morlix program: what to do, read from argv in the habits of
// coreutils' basenc (GNU option syntax, FILE or "-" for standard input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morlix::cli {

// The exit statuses: success, bad data or an I/O error, a usage error. An interrupt
// exits with 128 plus the signal's number (130 for SIGINT).
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

enum class Action { code, crc32, crc_hqx, help, version };

// The text forms the program converts, one option each.
enum class Form { base64, base64url, base32, base32hex, base16, hex, z85, ascii85, qp, uu };

struct Options {
    Action action = Action::code;
    Form form = Form::base64;
    bool decode = false;
    bool ignore_garbage = false;  // -i: when decoding, skip every byte outside the alphabet
    std::optional<std::size_t> wrap;  // -w COLS; nullopt for the form's default
    bool crlf = false;                // encoded line ends CR LF
    bool qp_binary = false;           // --binary: qp line ends are data too
    bool adobe = false;               // --adobe: Ascii85 in "<~" ... "~>"
    std::string uu_name;              // --name: the begin line's name when uu encoding
    bool uu_use_name = false;         // --use-name: uu decoding writes to the begin line's name
    const char* output = nullptr;     // -o OUT; nullptr for standard output
    unsigned threads = 0;             // 0: what pays for the form on this processor
    int progress = -1;                // -1: when standard error is a terminal and the input large
    std::vector<const char*> files;   // empty: standard input
};

// Reads argv. On a usage error prints the reason and a pointer to --help on standard
// error and returns nullopt.
std::optional<Options> parse_options(int argc, char** argv);

void print_help();
void print_version();

}  // namespace morlix::cli
