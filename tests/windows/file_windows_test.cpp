// The reply file on Windows: the codes the system's errors give, how the
// reply is held open, and reading and writing through file numbers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "scratch_files.hpp"
#include "text/failure.hpp"
#include "text/file.hpp"
#include "text/win32.hpp"
#include "text/writer.hpp"

namespace {

// Each test gets a scratch directory of its own with a folder and a 20-byte Reply.msg, so a test
// may overwrite or delete the reply without touching the others.
class WindowsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeScratchDir();
        CreateDirectoryW(Path(L"folder").c_str(), nullptr);
        WriteFileBytes(Path(L"Reply.msg"), "line one\r\nline two\r\n");
    }
    void TearDown() override { RemoveTree(dir); }

    std::wstring Path(const std::wstring& name) const { return dir + L"\\" + name; }
    // The narrow form of a path, for the functions under test, while Path gives the wide form for
    // direct system calls.
    std::string NamePath(const std::string& name) const { return Narrow(dir) + "\\" + name; }

    // Opens the name and closes it again at once, so a success leaves no handle behind that could
    // disturb a later step.
    int CodeOfOpening(const std::string& name) const {
        try {
            ReplyFile file = OpenForReading(name);
            CloseFile(file);
        } catch (const Failure& failure) {
            return failure.code;
        }
        return kNoFailure;
    }

    std::wstring dir;
};

struct OpenCase {
    const char* name;
    std::string reply;  // inside the scratch directory unless `absolute`
    int code;
    // The name is passed as it stands. Empty and blank names need this, as a directory in front
    // would turn them into a different case.
    bool absolute = false;
};

// Takes the scratch directory from WindowsFile and the parameter from the interface, so TEST_P
// cases can use both.
class WindowsOpenCode : public WindowsFile, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(WindowsOpenCode, NamesGiveTheirCodes) {
    const OpenCase& c = GetParam();
    EXPECT_EQ(CodeOfOpening(c.absolute ? c.reply : NamePath(c.reply)), c.code) << c.reply;
}

// Letter case, trailing blanks and forward slashes do not keep a file from being found. A
// wildcard, redirection sign, control byte or stream name gives kBadFileName, not kFileNotFound.
// Opening a folder gives kAccessDenied, although ERROR_ACCESS_DENIED by itself maps to
// kFileNotFound for reading in the table at the end.
INSTANTIATE_TEST_SUITE_P(
    Names, WindowsOpenCode,
    ::testing::Values(OpenCase{"AsWritten", "Reply.msg", kNoFailure},
                      OpenCase{"OtherLetterCase", "REPLY.MSG", kNoFailure},
                      OpenCase{"TrailingBlanks", "reply.msg   ", kNoFailure},
                      OpenCase{"SlashSeparates", "folder/../reply.msg", kNoFailure},
                      OpenCase{"Missing", "none.msg", kFileNotFound},
                      OpenCase{"MissingDirectory", "nowhere\\reply.msg", kPathNotFound},
                      OpenCase{"Directory", "folder", kAccessDenied},
                      OpenCase{"Wildcard", "*.msg", kBadFileName},
                      OpenCase{"QuestionMark", "reply.ms?", kBadFileName},
                      OpenCase{"Redirection", "a<b.msg", kBadFileName},
                      OpenCase{"Pipe", "a|b.msg", kBadFileName},
                      OpenCase{"ControlByte", "re\tply.msg", kBadFileName},
                      OpenCase{"StreamOfAFile", "reply.msg:hidden", kBadFileName},
                      OpenCase{"Empty", "", kNoCommandLine, true},
                      OpenCase{"BlanksOnly", "   ", kNoCommandLine, true},
                      OpenCase{"NullDevice", "NUL", kAccessDenied, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(WindowsFile, AMissingDriveGivesCode68) {
    EXPECT_EQ(CodeOfOpening(Narrow(MissingDrive()) + "\\REPLY.MSG"), kNoSuchDrive);
    // Without the backslash the name is relative to the drive's current directory; a missing drive
    // must give the same code in both forms.
    EXPECT_EQ(CodeOfOpening(Narrow(MissingDrive()) + "REPLY.MSG"), kNoSuchDrive);
}

TEST_F(WindowsFile, AFileHeldWithoutSharingGivesCode70) {
    // A share mode of 0 refuses every other open until the handle is closed. The second check
    // shows that the conflict ends with it.
    const HANDLE held = CreateFileW(Path(L"Reply.msg").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CodeOfOpening(NamePath("reply.msg")), kSharingConflict);
    CloseHandle(held);
    EXPECT_EQ(CodeOfOpening(NamePath("reply.msg")), kNoFailure);
}

TEST_F(WindowsFile, AUtf8NameFindsTheFileTheSystemNamesInUtf16) {
    // The file is created under its UTF-16 name and opened by its UTF-8 bytes: U+00E9 is C3 A9 and
    // U+0436 is D0 B6.
    WriteFileBytes(Path(L"R\u00E9ponse \u0436.msg"), "x");
    EXPECT_EQ(CodeOfOpening(NamePath("R\xC3\xA9ponse \xD0\xB6.msg")), kNoFailure);
}

// The path is the upper-cased name without its trailing blanks, as the
// editor then gets it.
TEST_F(WindowsFile, TheOpenReplyKeepsItsSizeBytesAndName) {
    ReplyFile file = OpenForReading(NamePath("reply.msg  "));
    EXPECT_EQ(file.path, UpperCase(NamePath("reply.msg")));
    // Two lines of eight characters, each with CR LF: 2 * 10 = 20 bytes.
    EXPECT_EQ(FileSize(file), 20);
    char first[4];
    // Moves the file position to 4. ReadWholeFile must still give all 20 bytes, so it cannot just
    // read on from where the file stands.
    ASSERT_EQ(_read(file.handle, first, sizeof first), 4);
    ReplyBytes bytes;
    ReadWholeFile(file, bytes);
    EXPECT_EQ(BytesOf(bytes), "line one\r\nline two\r\n");
    CloseFile(file);
    EXPECT_EQ(file.handle, -1);
    // A second close must be accepted: the first one left -1 as the handle.
    CloseFile(file);
}

// While the tool holds the reply, the editor may save over it or delete it,
// and a child process does not inherit it.
TEST_F(WindowsFile, TheHeldReplyIsSharedEveryWayAndNotInherited) {
    ReplyFile file = OpenForReading(NamePath("reply.msg"));
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(SystemHandle(file.handle), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);

    // The editor's open works only if both sides agree: the held reply must share writing, and it
    // may itself have no more than read access, because the editor shares only reading.
    const HANDLE editor = CreateFileW(Path(L"reply.msg").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(editor, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(editor, "edited\r\n", 8, &written, nullptr));
    CloseHandle(editor);
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), "edited\r\n");

    EXPECT_TRUE(DeleteFileW(Path(L"reply.msg").c_str())) << "error " << GetLastError();
    // The delete succeeds while the reply is still open, but the name can stay visible until the
    // last handle is closed, so the check for the path comes after CloseFile.
    CloseFile(file);
    EXPECT_FALSE(PathExists(Path(L"reply.msg")));
}

TEST_F(WindowsFile, WriteBytesWritesEveryByteAndReportsARefusal) {
    // The length of 9 is given because the literal holds a NUL that would otherwise end it. The
    // 300000 bytes behind it test that a large block is written in full.
    const std::string bytes = std::string("\xDE\xB2 a\0b\x1A\r\n", 9) + std::string(300000, 'x');
    const int out = _wopen(Path(L"out.msg").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, 0644);
    ASSERT_GE(out, 0);
    WriteBytes(out, bytes.data(), bytes.size());
    _close(out);
    EXPECT_EQ(ReadFileBytes(Path(L"out.msg")), bytes);

    const int readOnly = _wopen(Path(L"out.msg").c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(readOnly, 0);
    try {
        WriteBytes(readOnly, "x", 1);
        // Reached only when WriteBytes throws nothing. It does not end the test, so the descriptor
        // is still closed below.
        ADD_FAILURE() << "writing through a handle opened for reading succeeded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, kAccessDenied);
    }
    _close(readOnly);
}

TEST_F(WindowsFile, ABufferedWriterWritesTextsAndLineEnds) {
    const int out = _wopen(Path(L"out.msg").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, 0644);
    ASSERT_GE(out, 0);
    TextWriter writer{out, {}};
    WriteText(writer, "one");
    WriteLineEnd(writer);
    WriteText(writer, std::string(300 * 1024, 'z'));
    WriteLineEnd(writer);
    // Must come before _close: text still held by the writer would have no open descriptor to go
    // to.
    FlushWriter(writer);
    _close(out);
    EXPECT_EQ(ReadFileBytes(Path(L"out.msg")), "one\r\n" + std::string(300 * 1024, 'z') + "\r\n");
}

struct ErrorCase {
    DWORD error;
    int reading;
    int writing;
};

// The codes the system's errors stand for, reading and writing.
TEST(WindowsFileCodes, SystemErrorsGiveTheirCodes) {
    // Reading and writing differ in four rows. A file not found becomes kPathNotFound when
    // writing, while access denied, write protection and a CRC error all count as kFileNotFound
    // when reading and get codes of their own when writing.
    const ErrorCase cases[] = {
        {ERROR_FILE_NOT_FOUND, kFileNotFound, kPathNotFound},
        {ERROR_PATH_NOT_FOUND, kPathNotFound, kPathNotFound},
        {ERROR_INVALID_DRIVE, kNoSuchDrive, kNoSuchDrive},
        {ERROR_INVALID_NAME, kBadFileName, kBadFileName},
        {ERROR_SHARING_VIOLATION, kSharingConflict, kSharingConflict},
        {ERROR_LOCK_VIOLATION, kSharingConflict, kSharingConflict},
        {ERROR_ACCESS_DENIED, kFileNotFound, kAccessDenied},
        {ERROR_WRITE_PROTECT, kFileNotFound, kAccessDenied},
        {ERROR_TOO_MANY_OPEN_FILES, kTooManyFiles, kTooManyFiles},
        {ERROR_DISK_FULL, kDiskFull, kDiskFull},
        {ERROR_HANDLE_DISK_FULL, kDiskFull, kDiskFull},
        {ERROR_NOT_ENOUGH_MEMORY, kOutOfMemory, kOutOfMemory},
        {ERROR_OUTOFMEMORY, kOutOfMemory, kOutOfMemory},
        {ERROR_CRC, kFileNotFound, kDeviceError},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(CodeForReadOpenError(c.error), c.reading) << "error " << c.error;
        EXPECT_EQ(CodeForWriteError(c.error), c.writing) << "error " << c.error;
    }
}

}  // namespace
