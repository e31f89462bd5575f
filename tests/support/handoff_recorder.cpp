/*
 * Writes shell scripts that log how they were called, and reads that log back. A script is joined
 * from the shell fragments below, with the quoted log path set between them. Its records are
 * appended to the log, and the LogReader functions consume them from the front in the order
 * written. Both sides share the format, so a changed printf line needs the matching change in
 * ReadRecord or ReadFramed.
 */
#include "handoff_recorder.hpp"

#include "fixture_files.hpp"

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

// A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
// opens them again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string LogPath(const std::string& dir) { return dir + "/handoff.log"; }

// Lengths let arguments hold newlines and brackets without confusing the parser.
constexpr const char* kRecordBody = R"SH(
{
  printf 'argc=%s\n' "$#"
  for a in "$@"; do
    n=$(printf '%s' "$a" | PATH=/usr/bin:/bin wc -c)
    printf 'len=%s\n[%s]\n' "$((n))" "$a"
  done
} >>"$log"
)SH";

// Read first, while the shell has run nothing that could change its mask.
constexpr const char* kProcessProbe = R"SH(
S=
while read -r k v; do case $k in SigIgn:|SigBlk:) S="$S$k $v ";; esac; done </proc/$$/status
F=$(for f in /proc/$$/fd/*; do PATH=/usr/bin:/bin readlink "$f"; done 2>/dev/null)
)SH";

// Needs S and F from kProcessProbe and the log variable, and must follow kRecordBody, since
// ReadRecord expects these two frames after the arguments. wc -c counts bytes, as the reader does,
// and $((n)) strips any blanks wc puts before the number.
constexpr const char* kProcessRecord = R"SH(
{
  n=$(printf '%s' "$S" | PATH=/usr/bin:/bin wc -c)
  printf 'signals=%s\n[%s]\n' "$((n))" "$S"
  n=$(printf '%s' "$F" | PATH=/usr/bin:/bin wc -c)
  printf 'fds=%s\n[%s]\n' "$((n))" "$F"
} >>"$log"
exit 0
)SH";

struct LogReader {
    std::string_view rest;
};

[[noreturn]] void Corrupt() { throw std::runtime_error("handoff.log is malformed"); }

void Expect(LogReader& reader, std::string_view text) {
    // substr stops at the end of the log, so a record cut short compares unequal instead of
    // reading past it.
    if (reader.rest.substr(0, text.size()) != text) Corrupt();
    reader.rest.remove_prefix(text.size());
}

std::size_t ReadNumberLine(LogReader& reader, std::string_view key) {
    Expect(reader, key);
    std::size_t end = reader.rest.find('\n');
    if (end == 0 || end == std::string_view::npos) Corrupt();
    std::size_t value = 0;
    for (char c : reader.rest.substr(0, end)) {
        if (c < '0' || c > '9') Corrupt();
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    reader.rest.remove_prefix(end + 1);
    return value;
}

// The length decides where the text ends, not the bracket: "len=3", a newline and "[a]b]" give
// "a]b". The closing bracket only confirms the count.
std::string ReadFramed(LogReader& reader, std::string_view key) {
    std::size_t length = ReadNumberLine(reader, key);
    Expect(reader, "[");
    if (reader.rest.size() < length) Corrupt();
    std::string text(reader.rest.substr(0, length));
    reader.rest.remove_prefix(length);
    Expect(reader, "]\n");
    return text;
}

RecordedStart ReadRecord(LogReader& reader) {
    std::size_t count = ReadNumberLine(reader, "argc=");
    RecordedStart start;
    for (std::size_t i = 0; i < count; ++i) start.args.push_back(ReadFramed(reader, "len="));
    // Only the process recorder writes these frames; after a plain record comes "argc=" or the end
    // of the log.
    if (reader.rest.starts_with("signals=")) {
        start.signals = ReadFramed(reader, "signals=");
        start.fds = ReadFramed(reader, "fds=");
    }
    return start;
}

}  // namespace

std::string WriteRecorderShell(const std::string& dir, bool runCommand) {
    // kRecordBody begins with a newline, which ends the log= line.
    std::string script = "#!/bin/sh\nlog=" + ShellQuote(LogPath(dir)) + kRecordBody;
    script += runCommand ? "exec /bin/sh \"$@\"\n" : "exit 0\n";
    std::string path = dir + "/recorder.sh";
    WriteFileBytes(path, script, 0755);
    return path;
}

std::string WriteProcessRecorderShell(const std::string& dir) {
    // The probe comes before even the log= line, and its leading newline ends the #! line.
    std::string script = std::string("#!/bin/sh") + kProcessProbe + "log=" +
                         ShellQuote(LogPath(dir)) + kRecordBody + kProcessRecord;
    std::string path = dir + "/recorder.sh";
    WriteFileBytes(path, script, 0755);
    return path;
}

std::vector<RecordedStart> ReadRecordedStarts(const std::string& dir) {
    std::vector<RecordedStart> starts;
    if (!PathExists(LogPath(dir))) return starts;
    std::string log = ReadFileBytes(LogPath(dir));
    // The reader only views log, so the string must outlive it; ReadFramed copies the texts out.
    LogReader reader{log};
    while (!reader.rest.empty()) starts.push_back(ReadRecord(reader));
    return starts;
}

std::vector<std::vector<std::string>> ReadRecordedCalls(const std::string& dir) {
    std::vector<std::vector<std::string>> calls;
    for (RecordedStart& start : ReadRecordedStarts(dir)) calls.push_back(std::move(start.args));
    return calls;
}

std::string ReadRecordedCommand(const std::string& dir) {
    auto calls = ReadRecordedCalls(dir);
    if (calls.empty()) return {};
    const auto& args = calls.back();
    // i + 1 keeps a "-c" in last place from reading past the end, and an empty list is skipped
    // without the size wrapping below 0.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-c") return args[i + 1];
    }
    return {};
}
