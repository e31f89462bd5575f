// A reply of some megabytes whose data needs nothing dropped is split in
// parts side by side, one processor each. Its quoted form must be byte for
// byte the one a run held to a single processor writes, which splits it one
// line after another, wherever the parts' edges fall in its lines.
#include <gtest/gtest.h>

#include "program/fault_fixture.hpp"

namespace {

// Some 24 MiB of lines of 0 to 180 bytes after the header; under the CR
// rules some end in a lone CR, and some hold an LF, or an LF and a CR, which
// stay in the line.
std::string LargeReply(bool lfLines) {
    std::string bytes = ReplyWithBody({});
    if (lfLines) {
        std::string lf;
        for (char c : bytes) {
            if (c != '\r') lf += c;
        }
        bytes = lf;
    }
    const char* const inner[] = {"word ", "more text ", "\n", "\n\r", "x"};
    std::uint32_t seed = 7;
    while (bytes.size() < 24 * 1024 * 1024) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t pieces = (seed >> 24) % 24;
        for (std::size_t i = 0; i < pieces; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const std::size_t piece = (seed >> 24) % (lfLines ? 2 : 5);
            bytes += inner[piece];
        }
        bytes += lfLines ? "\n" : ((seed >> 16) % 8 == 0 ? "\r" : "\r\n");
    }
    return bytes;
}

class LargeReplyInParts : public ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        const std::vector<int> processors = ProcessorsAllowed();
        if (processors.size() < 2) GTEST_SKIP() << "the split goes in parts only on several processors";
        // The processor the one-processor run is held to: one this process
        // may use, which need not be the first of the machine's.
        oneProcessor = processors.front();
        strace = InstalledProgram("strace");
        taskset = InstalledProgram("taskset");
        if (strace.empty() || taskset.empty()) GTEST_SKIP() << "strace and taskset are needed";
        reply = LargeReply(GetParam());
    }

    // The reply quoted by a run under strace, which notes the threads the run
    // makes; `before` holds the tool to one processor.
    std::string Quoted(const std::vector<std::string>& before, bool& madeThreads) {
        WriteFileBytes(Path("reply.msg"), reply);
        RunOptions options;
        options.argv = before;
        options.argv.insert(options.argv.end(), {strace, "-f", "-o", Path("strace.log"), "-e",
                                                 "trace=clone,clone3", VenloxBinary(), "reply.msg",
                                                 "edit"});
        options.stdinData.push_back('y');  // the answer Yes
        options.setEnv.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        Run(options);
        madeThreads = ReadFileBytes(Path("strace.log")).find("CLONE_THREAD") != std::string::npos;
        return ReadFileBytes(Path("reply.msg"));
    }

    std::string strace;
    std::string taskset;
    std::string reply;
    int oneProcessor = 0;
};

TEST_P(LargeReplyInParts, IsQuotedAsARunOnOneProcessorQuotesIt) {
    bool threadsOnOne = true;
    const std::string onOne = Quoted({taskset, "-c", std::to_string(oneProcessor)}, threadsOnOne);
    bool threadsInParts = false;
    const std::string inParts = Quoted({}, threadsInParts);
    EXPECT_FALSE(threadsOnOne) << "a run on one processor made threads";
    EXPECT_TRUE(threadsInParts) << "the reply was not split in parts";
    ASSERT_TRUE(onOne.starts_with(kQuoteMarker)) << "the reply was not quoted";
    EXPECT_GT(onOne.size(), reply.size());
    EXPECT_TRUE(inParts == onOne) << "the quoted forms differ";
}

INSTANTIATE_TEST_SUITE_P(LineEnds, LargeReplyInParts, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Lf" : "CrLf"; });

}  // namespace
