// File rules on POSIX, with real files in a temporary directory:
// opening for reading and its failure codes, the name rules (trailing blanks,
// backslash, letter case), the size, reading the whole file, the writer, and
// closing a file that is not open.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "text/failure.hpp"
#include "text/file.hpp"
#include "text/text.hpp"
#include "support/fixture_files.hpp"
#include "text/writer.hpp"

namespace {

using namespace std::string_literals;

// Gives the whole file as raw bytes, so NUL, CR and Ctrl-Z compare as written. A file that cannot
// be opened gives a marker text instead of an empty string, which keeps it apart from an empty
// file in the expectations.
std::string ReadBack(const std::string& path) {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<unreadable>";
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

// Truncates and rewrites an existing file in place, so a handle already open on it sees the new
// content. An ASSERT here leaves only this helper: the calling test is marked failed but runs on.
void WriteFile(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// The failure code that opening `name` gives, or 0 when it opens (the file is
// closed again).
int OpenCode(const Text& name) {
    // Only Failure is turned into a code. An exception of another type passes through and fails
    // the calling test.
    try {
        ReplyFile file = OpenForReading(name);
        CloseFile(file);
        return 0;
    } catch (const Failure& failure) {
        return failure.code;
    }
}

// Each test gets its own directory, created before it and removed with its content afterwards, so
// names can be reused between tests.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir(); }
    void TearDown() override { RemoveTree(dir); }
    // Joins without checking the name, so tests can pass backslashes, blanks, control bytes or a
    // NUL through it unchanged.
    std::string At(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// ---------------------------------------------------------------------------
// Opening: what is found.

TEST_F(FileTest, OpensAnExistingFileAndReadsIt) {
    WriteFile(At("reply.msg"), "line 1\r\nline 2\r\n");
    ReplyFile file = OpenForReading(At("reply.msg"));
    ASSERT_GE(file.handle, 0);
    EXPECT_EQ(file.path, At("reply.msg"));
    // Two lines of 6 characters plus CR LF: 2 * 8 = 16. The line ends count as they are on disk.
    EXPECT_EQ(FileSize(file), 16);
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "line 1\r\nline 2\r\n");
    CloseFile(file);
    EXPECT_EQ(file.handle, -1);
}

TEST_F(FileTest, HandleIsBlockingAndNotInherited) {
    WriteFile(At("reply.msg"), "x");
    ReplyFile file = OpenForReading(At("reply.msg"));
    ASSERT_GE(file.handle, 0);
    // FD_CLOEXEC is a descriptor flag and is read with F_GETFD; the two checks below read the
    // status flags with F_GETFL.
    EXPECT_NE(fcntl(file.handle, F_GETFD) & FD_CLOEXEC, 0) << "the editor must not inherit it";
    EXPECT_EQ(fcntl(file.handle, F_GETFL) & O_NONBLOCK, 0);
    // The access mode is a field, not a single bit, so it has to be masked with O_ACCMODE before
    // it is compared.
    EXPECT_EQ(fcntl(file.handle, F_GETFL) & O_ACCMODE, O_RDONLY);
    CloseFile(file);
}

TEST_F(FileTest, TrailingBlanksDoNotTakePart) {
    WriteFile(At("reply.msg"), "abc");
    ReplyFile file = OpenForReading(At("reply.msg") + "   ");
    // The stored path is the name without its blanks, so code that uses file.path later reaches
    // the same file.
    EXPECT_EQ(file.path, At("reply.msg"));
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "abc");
    CloseFile(file);
    EXPECT_EQ(OpenCode(At("reply.msg") + " "), 0);
}

TEST_F(FileTest, LeadingAndInnerBlanksDoTakePart) {
    WriteFile(At("my reply.msg"), "abc");
    EXPECT_EQ(OpenCode(At("my reply.msg")), 0);
    // Two blanks inside the name make a different name from the one with a single blank; inner
    // runs are not collapsed.
    EXPECT_EQ(OpenCode(At("my  reply.msg")), 53);
    // At puts the extra blank right after the slash, so it leads the file name, not the whole
    // path.
    EXPECT_EQ(OpenCode(At(" my reply.msg")), 53);
}

TEST_F(FileTest, BackslashSeparatesDirectories) {
    std::filesystem::create_directories(At("mail/sub"));
    WriteFile(At("mail/sub/reply.msg"), "abc");
    // The temporary directory keeps its forward slashes, so this name mixes both separators and
    // also ends in a blank that has to go.
    ReplyFile file = OpenForReading(dir + "\\mail\\sub\\reply.msg ");
    EXPECT_EQ(file.path, At("mail/sub/reply.msg"));
    CloseFile(file);
    EXPECT_EQ(OpenCode(dir + "/mail\\sub/reply.msg"), 0);
    // The conversion works on the text alone: no such file exists here, and the letter case stays
    // as given. Matching the case is left to the opening.
    EXPECT_EQ(NameForSystem("C:\\MAIL\\REPLY.MSG  "), "C:/MAIL/REPLY.MSG");
    EXPECT_EQ(NameForSystem("a/b\\c"), "a/b/c");
}

TEST_F(FileTest, UpperCasedNameFindsALowerCaseFile) {
    std::filesystem::create_directories(At("mail"));
    WriteFile(At("mail/reply.msg"), "lower");
    ReplyFile file = OpenForReading(dir + "/MAIL/REPLY.MSG");
    EXPECT_EQ(file.path, At("mail/reply.msg"));
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "lower");
    CloseFile(file);
}

TEST_F(FileTest, WholeUpperCasedPathIsMatched) {
    WriteFile(At("reply.msg"), "x");
    // The path of the temporary directory is upper-cased as well, so matching has to begin at the
    // root and not just below dir.
    ReplyFile file = OpenForReading(UpperCase(At("reply.msg")));
    EXPECT_EQ(file.path, At("reply.msg"));
    CloseFile(file);
}

TEST_F(FileTest, ExactSpellingIsPreferred) {
    // The three names differ only in case, so they need a file system that keeps such files apart.
    WriteFile(At("REPLY.MSG"), "upper");
    WriteFile(At("reply.msg"), "lower");
    WriteFile(At("Reply.msg"), "mixed");
    ReplyFile file = OpenForReading(At("Reply.msg"));
    // In byte order "REPLY.MSG" comes before "Reply.msg", so taking the first case-insensitive
    // match would give the wrong file here.
    EXPECT_EQ(file.path, At("Reply.msg"));
    CloseFile(file);

    // Also when the case-insensitive walk is needed for a directory before it.
    std::filesystem::create_directories(At("Sub"));
    WriteFile(At("Sub/REPLY.MSG"), "upper");
    WriteFile(At("Sub/reply.msg"), "lower");
    WriteFile(At("Sub/Reply.msg"), "mixed");
    // "SUB" does not exist as spelled, so the plain path fails and the directory is matched to
    // "Sub". Within it the exact "reply.msg" must still win over "REPLY.MSG", which sorts first.
    file = OpenForReading(At("SUB/reply.msg"));
    EXPECT_EQ(file.path, At("Sub/reply.msg"));
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "lower");
    CloseFile(file);
}

TEST_F(FileTest, FirstMatchInByteOrderAmongCaseVariants) {
    WriteFile(At("reply.msg"), "1");
    WriteFile(At("rEPLY.MSG"), "2");
    WriteFile(At("Reply.Msg"), "3");
    // Created last but first in byte order: its second byte 'E' (0x45) is below the 'e' (0x65) of
    // "Reply.Msg". The content "4" then shows that the order of creation does not decide.
    WriteFile(At("REPLy.msg"), "4");
    // "REPLy.msg" < "Reply.Msg" < "rEPLY.MSG" < "reply.msg" in byte order.
    ReplyFile file = OpenForReading(At("REPLY.MSG"));
    EXPECT_EQ(file.path, At("REPLy.msg"));
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "4");
    CloseFile(file);
}

TEST_F(FileTest, CaseMatchedDirectoriesOnThePath) {
    std::filesystem::create_directories(At("Mail/Inner/deeper"));
    WriteFile(At("Mail/Inner/deeper/Reply.Msg"), "deep");
    ReplyFile file = OpenForReading(dir + "\\MAIL\\INNER\\DEEPER\\REPLY.MSG  ");
    EXPECT_EQ(file.path, At("Mail/Inner/deeper/Reply.Msg"));
    CloseFile(file);
    // Matching works in both directions: lower-case "mail" finds "Mail", and "Deeper" finds
    // "deeper".
    EXPECT_EQ(OpenCode(At("mail/inner/Deeper/reply.msg")), 0);
    // "." and ".." have to keep their meaning during the matching: after INNER/.. the walk is back
    // in Mail and goes down again through Inner.
    EXPECT_EQ(OpenCode(At("MAIL/./INNER/../Inner/DEEPER/REPLY.MSG")), 0);
}

TEST_F(FileTest, CaseMatchingSkipsNothingButLetters) {
    WriteFile(At("reply-1.msg"), "x");
    EXPECT_EQ(OpenCode(At("REPLY-1.MSG")), 0);
    EXPECT_EQ(OpenCode(At("REPLY_1.MSG")), 53);
    // The name must match over its full length; a name that is only the beginning of an existing
    // one does not count.
    EXPECT_EQ(OpenCode(At("REPLY-1.MS")), 53);
    WriteFile(At("\xE4rger.msg"), "x");
    EXPECT_EQ(OpenCode(At("\xE4RGER.MSG")), 0);
    // 0xC4 and 0xE4 differ by 0x20, just as 'A' and 'a' do, so folding by that bit without a check
    // for A to Z would wrongly match them.
    EXPECT_EQ(OpenCode(At("\xC4RGER.MSG")), 53) << "bytes above 0x7F are not letters here";
}

TEST_F(FileTest, SymbolicLinks) {
    WriteFile(At("target.msg"), "target");
    ASSERT_EQ(symlink(At("target.msg").c_str(), At("link.msg").c_str()), 0);
    ReplyFile file = OpenForReading(At("LINK.MSG"));
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "target");
    CloseFile(file);
    // The link itself is a directory entry, so a search by name finds it, but its target is
    // missing. That must give the code of a missing file in the exact and in the case-matched
    // spelling.
    ASSERT_EQ(symlink(At("gone.msg").c_str(), At("dangling.msg").c_str()), 0);
    EXPECT_EQ(OpenCode(At("dangling.msg")), 53);
    EXPECT_EQ(OpenCode(At("DANGLING.MSG")), 53);
}

// ---------------------------------------------------------------------------
// Opening: the failure codes.

TEST_F(FileTest, MissingFileIs53) {
    EXPECT_EQ(OpenCode(At("none.msg")), 53);
    EXPECT_EQ(OpenCode(At("NONE.MSG")), 53);
    std::filesystem::create_directories(At("sub"));
    EXPECT_EQ(OpenCode(At("SUB/none.msg")), 53) << "in a case-matched directory";
    EXPECT_EQ(OpenCode("venlox-surely-missing-reply-file.msg"), 53) << "a relative name";
}

TEST_F(FileTest, MissingDirectoryIs76) {
    // A plain open reports ENOENT both for a missing file and for a missing directory before it.
    // The two codes therefore depend on which part of the path is missing: the last one gives 53,
    // an earlier one 76.
    EXPECT_EQ(OpenCode(At("nodir/reply.msg")), 76);
    EXPECT_EQ(OpenCode(At("NODIR\\REPLY.MSG")), 76);
    EXPECT_EQ(OpenCode(At("a/b/c/reply.msg")), 76);
    std::filesystem::create_directories(At("sub"));
    // "SUB" is matched to "sub" first; the part that is missing is "nodir", which is not the last
    // one, so the code is 76 and not 53.
    EXPECT_EQ(OpenCode(At("SUB/nodir/reply.msg")), 76);
}

TEST_F(FileTest, PathThroughARegularFileIs76) {
    WriteFile(At("file.txt"), "x");
    EXPECT_EQ(OpenCode(At("file.txt/reply.msg")), 76);
    EXPECT_EQ(OpenCode(At("FILE.TXT/REPLY.MSG")), 76);
    EXPECT_EQ(OpenCode(At("file.txt/sub/reply.msg")), 76);
    EXPECT_EQ(OpenCode(At("file.txt/.")), 76);
}

TEST_F(FileTest, FileNameEndingInASeparatorIsNotTheFile) {
    // "file.txt/" names a directory that is a file: ENOTDIR, as any path
    // through a regular file.
    WriteFile(At("file.txt"), "x");
    EXPECT_EQ(OpenCode(At("file.txt/")), 76);
    EXPECT_EQ(OpenCode(At("FILE.TXT/")), 76);
    EXPECT_EQ(OpenCode(At("file.txt\\")), 76);
}

TEST_F(FileTest, DirectoryIs75) {
    std::filesystem::create_directories(At("sub"));
    // POSIX lets open succeed on a directory for reading, so success of the call alone does not
    // make the name a file.
    EXPECT_EQ(OpenCode(dir), 75);
    EXPECT_EQ(OpenCode(At("sub")), 75);
    EXPECT_EQ(OpenCode(At("SUB")), 75);
    EXPECT_EQ(OpenCode(At("sub/")), 75);
    EXPECT_EQ(OpenCode("/"), 75);
    EXPECT_EQ(OpenCode("."), 75);
}

TEST_F(FileTest, FifoIs75WithoutHanging) {
    // A blocking open of a FIFO for reading waits until a writer appears, and none does here.
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0644), 0);
    // In a child, so that a hang cannot hang the suite.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends the child by SIGALRM if it hangs and the parent is no longer there to kill it. The
        // parent's own wait is shorter.
        alarm(20);
        // The code travels as the exit status, which keeps only the low 8 bits; 75 fits. _exit
        // leaves at once, so the child does not run the fixture's TearDown and remove the
        // directory the parent still uses.
        _exit(OpenCode(At("FIFO")));
    }
    int status = 0;
    pid_t done = 0;
    // At most 500 rounds of 10 ms, about 5 seconds. With WNOHANG, waitpid gives 0 while the child
    // is still running.
    for (int i = 0; i < 500 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) usleep(10 * 1000);
    }
    if (done == 0) {
        // The child must be killed and collected before FAIL, because FAIL returns from the test
        // at once.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "opening a FIFO hung";
    }
    // A child ended by a signal has no exit status to compare, so this has to hold before
    // WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 75);
}

TEST_F(FileTest, SocketIs75) {
    const std::string path = At("sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array. A path of exactly its size is refused too, since strcpy
    // below also needs room for the closing NUL.
    if (path.size() >= sizeof address.sun_path) GTEST_SKIP() << "temporary path too long";
    std::strcpy(address.sun_path, path.c_str());
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    // Binding creates the socket's entry in the directory; no listening is needed for the name to
    // exist.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(OpenCode(path), 75);
    close(s);
}

TEST_F(FileTest, DevicesAre75) {
    EXPECT_EQ(OpenCode("/dev/null"), 75);
    EXPECT_EQ(OpenCode("/dev/zero"), 75);
    // The name becomes "/DEV/NULL" and is then matched to "/dev/null", so the check for regular
    // files has to hold for matched names as well.
    EXPECT_EQ(OpenCode("\\DEV\\NULL"), 75);
    EXPECT_EQ(OpenCode("/DEV/ZERO"), 75);
}

TEST_F(FileTest, EmptyNameIs52) {
    EXPECT_EQ(OpenCode(""), 52);
    // Trailing blanks are dropped before the name is judged, so a name of blanks only is an empty
    // one.
    EXPECT_EQ(OpenCode(" "), 52);
    EXPECT_EQ(OpenCode("      "), 52);
}

TEST_F(FileTest, ForbiddenBytesAre64) {
    WriteFile(At("a*b"), "x");  // even when such a file exists
    EXPECT_EQ(OpenCode(At("a*b")), 64);
    EXPECT_EQ(OpenCode(At("a?b")), 64);
    EXPECT_EQ(OpenCode(At("*.msg")), 64);
    EXPECT_EQ(OpenCode(At("reply\x01.msg")), 64);
    EXPECT_EQ(OpenCode(At("reply\t.msg")), 64);
    EXPECT_EQ(OpenCode(At("reply.msg\t")), 64) << "a trailing tab is not a blank";
    EXPECT_EQ(OpenCode(At("reply\x1B[0m.msg")), 64);
    EXPECT_EQ(OpenCode(At("reply\x7F.msg")), 64);
    EXPECT_EQ(OpenCode(At("reply\r")), 64);
    EXPECT_EQ(OpenCode(At("reply\n.msg")), 64);
    // The s suffix keeps the bytes after the NUL. Without it the string would end at "re", an
    // ordinary missing name with code 53.
    EXPECT_EQ(OpenCode(At("re\0ply"s)), 64);
    // The missing directory alone would give 76.
    EXPECT_EQ(OpenCode("nodir/a?b"), 64) << "the name is checked before the path";
}

TEST_F(FileTest, NameTooLongIs64) {
    // 300 bytes exceed the usual limit of 255 for one path component. The upper-case name must
    // give the same code, not a plain "not found" from the search by case.
    EXPECT_EQ(OpenCode(At(std::string(300, 'a'))), 64);
    EXPECT_EQ(OpenCode(At(std::string(300, 'A'))), 64);
    EXPECT_EQ(OpenCode(At(std::string(300, 'a') + "/reply.msg")), 64);
    // Here each added component, at 200 bytes, is short enough; it is the whole path, over 5000
    // bytes, that passes the Linux limit of 4096.
    std::string deep = dir;
    while (deep.size() < 5000) deep += "/" + std::string(200, 'd');
    EXPECT_EQ(OpenCode(deep), 64);
}

TEST_F(FileTest, UnreadableFileIs53) {
    if (geteuid() == 0) GTEST_SKIP() << "root is not refused by permission bits";
    WriteFile(At("locked.msg"), "x");
    ASSERT_EQ(chmod(At("locked.msg").c_str(), 0), 0);
    EXPECT_EQ(OpenCode(At("locked.msg")), 53);
}

TEST_F(FileTest, UnsearchableDirectoryIs53) {
    if (geteuid() == 0) GTEST_SKIP() << "root is not refused by permission bits";
    std::filesystem::create_directories(At("closed"));
    WriteFile(At("closed/reply.msg"), "x");
    ASSERT_EQ(chmod(At("closed").c_str(), 0), 0);
    EXPECT_EQ(OpenCode(At("closed/reply.msg")), 53);
    // Gives the permissions back so that TearDown can enter the directory and remove the file in
    // it.
    chmod(At("closed").c_str(), 0755);
}

// ---------------------------------------------------------------------------
// Size and reading.

TEST_F(FileTest, SizeIsTheLengthOnDisk) {
    WriteFile(At("empty.msg"), "");
    WriteFile(At("full.msg"), "not empty");
    ReplyFile full = OpenForReading(At("full.msg"));
    ReplyBytes bytes;
    // The buffer is filled first and used again for the empty file below, so bytes left over from
    // the earlier read would show.
    ReadWholeFile(full, bytes);
    CloseFile(full);
    ReplyFile empty = OpenForReading(At("empty.msg"));
    EXPECT_EQ(FileSize(empty), 0);
    ReadWholeFile(empty, bytes);
    EXPECT_EQ(BytesOf(bytes), "");
    CloseFile(empty);

    // The literal is split after \x1A because the letters c and d are hex digits and would be
    // taken into the escape. The s suffix keeps the NUL, which gives 2 + 1 + 2 + 1 + 2 = 8 bytes.
    WriteFile(At("ctrlz.msg"), "ab\x1A" "cd\0ef"s);
    ReplyFile file = OpenForReading(At("ctrlz.msg"));
    EXPECT_EQ(FileSize(file), 8) << "a Ctrl-Z does not end the size";
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "ab\x1A" "cd\0ef"s) << "bytes as they are on disk";
    CloseFile(file);
}

TEST_F(FileTest, SizeAndWholeReadDoNotDependOnTheReadingPosition) {
    std::string content;
    for (int i = 0; i < 1000; ++i) content += "line " + std::to_string(i) + "\r\n";
    WriteFile(At("reply.msg"), content);
    ReplyFile file = OpenForReading(At("reply.msg"));
    char head[5];
    // Moves the position to 5, so a size taken as "what is left to read" would come out 5 too
    // small.
    ASSERT_EQ(read(file.handle, head, sizeof head), 5);
    EXPECT_EQ(FileSize(file), static_cast<std::int64_t>(content.size()));
    char next[5];
    ASSERT_EQ(read(file.handle, next, sizeof next), 5);
    // Bytes 5 to 9 follow directly on the first read. The position is then 10, and the whole read
    // below still has to deliver byte 0 first.
    EXPECT_EQ(std::string(next, 5), content.substr(5, 5)) << "the size does not move the position";
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), content) << "read from the start";
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), content) << "and again";
    CloseFile(file);
}

TEST_F(FileTest, LargeFileIsReadWhole) {
    // The odd 17 bytes keep the size off any round block size, so the last block read is a partial
    // one.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // A fixed seed gives the same content on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : content) c = static_cast<char>(random());
    WriteFile(At("big.msg"), content);
    ReplyFile file = OpenForReading(At("big.msg"));
    EXPECT_EQ(FileSize(file), static_cast<std::int64_t>(content.size()));
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    // EXPECT_TRUE instead of EXPECT_EQ, which would print megabytes of binary data on a mismatch.
    EXPECT_TRUE(BytesOf(bytes) == content) << "sizes " << bytes.size << " and " << content.size();
    CloseFile(file);
}

TEST_F(FileTest, FileThatGrowsAfterOpeningIsReadToItsEnd) {
    WriteFile(At("grow.msg"), "start");
    ReplyFile file = OpenForReading(At("grow.msg"));
    // Rewrites the same file behind the open handle, from 5 to 26 bytes. Reading only the size
    // noted at opening would stop after "start".
    WriteFile(At("grow.msg"), "start and a good deal more");
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "start and a good deal more");
    CloseFile(file);
}

// ---------------------------------------------------------------------------
// Closing.

TEST_F(FileTest, ClosingAFileThatIsNotOpenDoesNothing) {
    ReplyFile never;
    EXPECT_NO_THROW(CloseFile(never));
    EXPECT_EQ(never.handle, -1);
    WriteFile(At("reply.msg"), "x");
    ReplyFile file = OpenForReading(At("reply.msg"));
    // CloseFile sets file.handle to -1, so the number is kept here to ask the system about it
    // afterwards.
    const int handle = file.handle;
    CloseFile(file);
    EXPECT_EQ(file.handle, -1);
    EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the handle was closed";
    // A second close must not reach the system with the old number, which may by then belong to
    // another open file.
    EXPECT_NO_THROW(CloseFile(file));
}

// ---------------------------------------------------------------------------
// Writing.

class WriterTest : public FileTest {
protected:
    void SetUp() override {
        // Comes first because the path below is built from the directory it makes.
        FileTest::SetUp();
        path = At("out.msg");
        writer.handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(writer.handle, 0);
    }
    void TearDown() override {
        // The fixture opened the handle and closes it here; the tests only flush. The check covers
        // a SetUp that failed to open the file.
        if (writer.handle >= 0) close(writer.handle);
        FileTest::TearDown();
    }
    std::string path;
    TextWriter writer;
};

TEST_F(WriterTest, BytesExactlyWithCrLfLineEnds) {
    std::string all;
    // Every byte value once, including NUL, CR, LF and Ctrl-Z, so translation of any single byte
    // would show in the comparison.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    WriteText(writer, "\xDE\xB2 Ventrilox 1.2 \xB2\xDD");
    WriteLineEnd(writer);
    WriteText(writer, all);
    WriteText(writer, "");
    WriteLineEnd(writer);
    WriteLineEnd(writer);
    WriteText(writer, "last");
    WriteLineEnd(writer);
    FlushWriter(writer);
    EXPECT_EQ(ReadBack(path), "\xDE\xB2 Ventrilox 1.2 \xB2\xDD\r\n" + all + "\r\n\r\nlast\r\n")
        << "nothing added, nothing converted, no Ctrl-Z at the end";
}

TEST_F(WriterTest, NothingWrittenGivesAnEmptyFile) {
    FlushWriter(writer);
    // A flush with nothing buffered is allowed and adds nothing, also when repeated.
    FlushWriter(writer);
    EXPECT_EQ(ReadBack(path), "");
}

TEST_F(WriterTest, TextWithoutLineEndGetsNone) {
    WriteText(writer, "no line end");
    FlushWriter(writer);
    EXPECT_EQ(ReadBack(path), "no line end");
}

TEST_F(WriterTest, NoAutomaticLineBreaks) {
    const std::string line(100000, 'w');
    WriteText(writer, line);
    WriteLineEnd(writer);
    FlushWriter(writer);
    EXPECT_EQ(ReadBack(path), line + "\r\n");
}

TEST_F(WriterTest, OrderKeptAcrossTheBufferAndLargeTexts) {
    std::string expected;
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 2999, and the letter changes with each round, so swapped or
        // repeated pieces would differ from the expected text.
        std::string text(random() % 3000, static_cast<char>('a' + i % 26));
        // Texts at or above the chunk size arrive while shorter ones may still be buffered; those
        // have to reach the file first.
        if (i % 50 == 7) text.assign(kWriteChunk + random() % 1000, static_cast<char>('A' + i % 26));
        // Exactly one chunk, the boundary between a text that fits and one that is too large. It
        // falls on rounds 3, 100, 197 and 294.
        if (i % 97 == 3) text.assign(kWriteChunk, '#');
        WriteText(writer, text);
        expected += text;
        if (i % 3 == 0) {
            WriteLineEnd(writer);
            expected += "\r\n";
        }
    }
    FlushWriter(writer);
    const std::string got = ReadBack(path);
    // The sizes are compared first, as their message stays short; the content check below reports
    // only true or false.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST_F(WriterTest, FullDeviceFailsWith61) {
    // On Linux this device accepts the open and refuses each write with "no space left", so the
    // failure shows only when bytes are really sent.
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    TextWriter onFull;
    onFull.handle = full;
    // Stands for "nothing was thrown", so a silent success cannot pass for a code.
    int code = -1;
    try {
        WriteText(onFull, "abc");
        WriteLineEnd(onFull);
        FlushWriter(onFull);
    } catch (const Failure& failure) {
        code = failure.code;
    }
    EXPECT_EQ(code, 61);
    code = -1;
    try {
        // 300 KiB, so that a large text is tried as well. The failure may come from the write or
        // from the flush; both are inside the try.
        WriteText(onFull, std::string(300 * 1024, 'x'));
        FlushWriter(onFull);
    } catch (const Failure& failure) {
        code = failure.code;
    }
    EXPECT_EQ(code, 61);
    close(full);
}

TEST_F(WriterTest, ClosedHandleFails) {
    TextWriter bad;
    bad.handle = -1;
    // Outside the try on purpose: three bytes stay in the buffer, so the bad handle is not noticed
    // before the flush.
    WriteText(bad, "abc");
    int code = -1;
    try {
        FlushWriter(bad);
    } catch (const Failure& failure) {
        code = failure.code;
    }
    // Just a positive code is required here, not a particular one.
    EXPECT_GT(code, 0) << "a write failure never passes silently";
}

}  // namespace

namespace {

// A link is followed once, when the file is opened: the file is then held by
// the directory it lives in and its name there, which lead to it even after
// the link and the path to that directory have gone elsewhere.
TEST_F(FileTest, AnOpenFileIsHeldByItsOwnDirectoryAndName) {
    ASSERT_EQ(mkdir(At("store").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(At("mail").c_str(), 0755), 0);
    WriteFile(At("store/reply.msg"), "x\r\n");
    // The target is relative to the directory of the link, mail, not to the working directory.
    ASSERT_EQ(symlink("../store/reply.msg", At("mail/link.msg").c_str()), 0);
    ReplyFile file = OpenForReading(At("mail/link.msg"));
    // path keeps the name the file was asked for by, while entry is the name at the end of the
    // link. Code that needs the real file has to use directory and entry together.
    EXPECT_EQ(file.path, At("mail/link.msg"));
    EXPECT_EQ(file.entry, "reply.msg");
    // From here on neither the old path nor the link leads to the file; the open directory handle
    // follows the renamed directory.
    ASSERT_EQ(rename(At("store").c_str(), At("moved").c_str()), 0);
    ASSERT_EQ(unlink(At("mail/link.msg").c_str()), 0);
    struct stat entry{};
    struct stat opened{};
    // Looks the entry up relative to the held directory. AT_SYMLINK_NOFOLLOW makes sure that the
    // entry is the file itself and not another link to it.
    ASSERT_EQ(fstatat(file.directory, file.entry.c_str(), &entry, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(fstat(file.handle, &opened), 0);
    EXPECT_EQ(entry.st_ino, opened.st_ino);
    // opened holds the identity and size noted at opening; "x" plus CR LF is 3 bytes.
    EXPECT_EQ(file.opened.inode, static_cast<std::uint64_t>(opened.st_ino));
    EXPECT_EQ(file.opened.size, 3);
    CloseFile(file);
    // CloseFile gives up the directory handle together with the file handle.
    EXPECT_EQ(file.directory, -1);
}

}  // namespace
