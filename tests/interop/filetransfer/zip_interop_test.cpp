// The zip wrapper against the real zip, unzip and Python's zipfile and zlib.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/filetransfer/block_codec.h"
#include "common/filetransfer/czip_unzip32.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace filetransfer {
namespace {

namespace fs = std::filesystem;

// Every path under `root` (folders with a trailing "/") and every file's bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) t[rel + "/"] = "";
    else t[rel] = zvtest::ReadFileBytes(e.path().string());
  }
  return t;
}

void MakeSampleTree(const std::string& root) {
  fs::create_directories(root + "/sub/deeper");
  fs::create_directories(root + "/empty");
  fs::create_directories(root + "/.hidden-dir");
  zvtest::WriteFileBytes(root + "/a.txt", "alpha\n");
  zvtest::WriteFileBytes(root + "/.profile", "hidden\n");
  zvtest::WriteFileBytes(root + "/sub/b.bin", std::string(70000, 'b') + "tail");
  zvtest::WriteFileBytes(root + "/sub/deeper/na\xc3\xafve \xe6\x97\xa5.txt", "utf-8 name\n");
  zvtest::WriteFileBytes(root + "/.hidden-dir/c", "");
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ZipInterop, OurArchivePassesUnzipWithTheSameNames) {
  zvtest::TempDir dir;
  MakeSampleTree(dir.File("src"));
  CZipUnZip32 zip;
  ASSERT_TRUE(zip.ZipFolder(dir.File("src"), dir.File("src") + "/*.*", dir.File("out.zip"), true));
  EXPECT_EQ(zvtest::RunCommand({"unzip", "-tq", dir.File("out.zip")}).exit_code, 0);
  std::vector<std::string> want;
  for (const auto& [name, bytes] : Tree(dir.File("src"))) want.push_back(name);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Lines(zvtest::RunCommand({"zipinfo", "-1", dir.File("out.zip")}).out), want);
  // And unzip's own extraction gives the tree back.
  ASSERT_EQ(zvtest::RunCommand({"unzip", "-q", dir.File("out.zip"), "-d", dir.File("by-unzip")}).exit_code, 0);
  EXPECT_EQ(Tree(dir.File("by-unzip")), Tree(dir.File("src")));
}

TEST(ZipInterop, LevelFlagStoresOrDeflates) {
  zvtest::TempDir dir;
  MakeSampleTree(dir.File("src"));
  CZipUnZip32 zip;
  ASSERT_TRUE(zip.ZipFolder(dir.File("src"), "*.*", dir.File("stored.zip"), false));
  const std::string v = zvtest::RunCommand({"unzip", "-v", dir.File("stored.zip")}).out;
  EXPECT_NE(v.find("Stored"), std::string::npos);
  EXPECT_EQ(v.find("Defl"), std::string::npos);
}

TEST(ZipInterop, EmptyFolderMakesNoArchive) {
  zvtest::TempDir dir;
  fs::create_directories(dir.File("empty"));
  CZipUnZip32 zip;
  EXPECT_FALSE(zip.ZipFolder(dir.File("empty"), "*.*", dir.File("e.zip"), true));
  EXPECT_FALSE(fs::exists(dir.File("e.zip")));
  EXPECT_FALSE(zip.ZipFolder(dir.File("missing"), "*.*", dir.File("m.zip"), true));
}

TEST(ZipInterop, TreeFromZipUnpacksEqualAndReplacesFiles) {
  zvtest::TempDir dir;
  MakeSampleTree(dir.File("src"));
  ASSERT_EQ(zvtest::RunCommand({"env", "-C", dir.File("src"), "zip", "-qr", dir.File("z.zip"), "."}).exit_code, 0);
  // An existing file is replaced without a question.
  fs::create_directories(dir.File("dst/sub"));
  zvtest::WriteFileBytes(dir.File("dst/sub/b.bin"), "old");
  CZipUnZip32 zip;
  ASSERT_TRUE(zip.UnzipArchive(dir.File("dst"), dir.File("z.zip")));
  EXPECT_EQ(Tree(dir.File("dst")), Tree(dir.File("src")));
}

// Hostile archives: nothing is written anywhere, inside or outside the destination.
TEST(ZipInterop, HostileArchivesWriteNothing) {
  zvtest::TempDir dir;
  const std::string sandbox = dir.File("sandbox");
  fs::create_directories(sandbox + "/dst");
  fs::create_directories(dir.File("made"));
  struct Case {
    const char* what;
    std::string archive;
  };
  std::vector<Case> cases;
  auto py = [&](const char* what, const std::string& entry) {
    const std::string path = dir.File("made/" + std::to_string(cases.size()) + ".zip");
    const std::string script =
        "import zipfile,sys\n"
        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
        "  z.writestr('good.txt','fine')\n"
        "  z.writestr(sys.argv[2],'evil')\n";
    ASSERT_EQ(zvtest::RunCommand({ZV_SYSTEM_PYTHON3, "-c", script, path, entry}).exit_code, 0) << what;
    cases.push_back({what, path});
  };
  py("parent", "../evil.txt");
  py("deep parent", "a/../../evil.txt");
  py("absolute", sandbox + "/evil.txt");
  py("backslash parent", "..\\evil.txt");
  // A symbolic link stored by zip -y, then a file written through it.
  {
    const std::string src = dir.File("linksrc");
    fs::create_directories(src);
    fs::create_symlink(sandbox, src + "/link");
    const std::string path = dir.File("made/link.zip");
    ASSERT_EQ(zvtest::RunCommand({"env", "-C", src, "zip", "-qy", path, "link"}).exit_code, 0);
    cases.push_back({"symbolic link", path});
  }
  const auto before = Tree(sandbox);
  CZipUnZip32 zip;
  for (const auto& c : cases) {
    EXPECT_FALSE(zip.UnzipArchive(sandbox + "/dst", c.archive)) << c.what;
    EXPECT_EQ(Tree(sandbox), before) << c.what;
  }
}

// A link already in the destination is not followed by a later entry.
TEST(ZipInterop, ExistingLinkInDestinationIsNotFollowed) {
  zvtest::TempDir dir;
  fs::create_directories(dir.File("outside"));
  fs::create_directories(dir.File("dst"));
  fs::create_directory_symlink(dir.File("outside"), dir.File("dst/sub"));
  fs::create_symlink(dir.File("outside/target"), dir.File("dst/top.txt"));
  fs::create_directories(dir.File("src/sub"));
  zvtest::WriteFileBytes(dir.File("src/sub/x.txt"), "x");
  zvtest::WriteFileBytes(dir.File("src/top.txt"), "top");
  CZipUnZip32 zip;
  ASSERT_TRUE(zip.ZipFolder(dir.File("src"), "*.*", dir.File("a.zip"), true));
  EXPECT_FALSE(zip.UnzipArchive(dir.File("dst"), dir.File("a.zip")));  // sub/ cannot be entered
  EXPECT_TRUE(fs::is_empty(dir.File("outside")));
  // The file that replaced the link is a plain file now.
  EXPECT_FALSE(fs::is_symlink(dir.File("dst/top.txt")));
  EXPECT_EQ(zvtest::ReadFileBytes(dir.File("dst/top.txt")), "top");
}

TEST(ZlibInterop, PacketsAndChecksumsMatchPython) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "line " + std::to_string(i) + "\n";
  text.resize(8192);
  const Bytes block(text.begin(), text.end());
  auto p = EncodeBlock(block, nullptr, true);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->mode, kZlib);
  const std::string script =
      "import zlib,sys\n"
      "data=sys.stdin.buffer.read()\n"
      "n=int(sys.argv[1])\n"
      "block,packet=data[:n],data[n:]\n"
      "assert zlib.decompress(packet)==block\n"
      "sys.stdout.write('%d\\n' % zlib.adler32(block))\n"
      "sys.stdout.buffer.write(zlib.compress(block,9))\n";
  std::string input = text + std::string(p->data.begin(), p->data.end());
  auto r = zvtest::RunCommand({ZV_SYSTEM_PYTHON3, "-c", script, std::to_string(text.size())}, input);
  ASSERT_EQ(r.exit_code, 0);
  const auto nl = r.out.find('\n');
  EXPECT_EQ(std::stoul(r.out.substr(0, nl)), Adler32(block));
  const std::string theirs = r.out.substr(nl + 1);
  EXPECT_EQ(InflatePacket(Bytes(theirs.begin(), theirs.end())), block);
}

}  // namespace
}  // namespace filetransfer
