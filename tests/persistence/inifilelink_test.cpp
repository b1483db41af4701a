// The INI link's values and keyed operations, batches under one lock, read-only files, its
// editor verbs and its place in a stored form.
#include "persistence/inifilelink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/frameworkclasses.h"
#include "persistence/persistenceclasses.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/shellopen_testing.h"
#include "platform/streaming/formreader.h"
#include "platform/streaming/formwriter.h"
#include "tests/persistence/linkfixtures.h"
#include "tests/platform/system/childprocess.h"

namespace chorvane {
namespace {

using namespace std::chrono_literals;
using linkfixtures::LinkTest;
using testing_support::ChildProcess;
using testing_support::ExitedWith;

// The link and the tests look at one file from two sides: link reads and writes it through its
// properties and keyed operations, while file holds the full path, so a test can compare the raw
// bytes or prepare them without the link.
class ValueTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ResetExecutableLinkForTesting();  // helper processes are found beside the test program
    link = LinkOn("values.ini");
    file = At("values.ini");
  }
  TIniFileLink* link = nullptr;
  std::string file;
};

// A link whose Section and Entry were never written uses "(blank)" for both, in the file as well
// as in the getters. So a value set too early lands under [(blank)] instead of being refused.
TEST_F(ValueTest, EmptySectionAndEntryAreTheBlankOnes) {
  link->SetStringValue("v");
  EXPECT_EQ(FileBytes(file), "[(blank)]\r\n(blank)=v\r\n");
  EXPECT_EQ(link->Section(), "(blank)");
  EXPECT_EQ(link->Entry(), "(blank)");
  // With LeaveOpen false a single write opens the file, stores the value and closes it again, so
  // nothing has to be closed here.
  EXPECT_FALSE(link->IsOpen());
}

TEST_F(ValueTest, StringsIntegersAndRectsAreWrittenAsTheFileShows) {
  link->SetSection("S");
  link->WriteString("empty", "");
  link->WriteString("text", "a b");
  link->WriteInteger("negative", -5);
  link->WriteRect("rect", {10, -20, 300, 400});
  // New keys follow one another in the order of writing, lines end in \r\n, and a rect is its four
  // numbers in member order, joined by commas without spaces.
  EXPECT_EQ(FileBytes(file), "[S]\r\nempty=\r\ntext=a b\r\nnegative=-5\r\nrect=10,-20,300,400\r\n");
  EXPECT_EQ(link->Entry(), "rect");  // the key stays the entry
  // An empty value and a missing key both read as "", so a caller can't tell them apart through
  // ReadString.
  EXPECT_EQ(link->ReadString("empty"), "");
  EXPECT_EQ(link->ReadString("missing"), "");
  EXPECT_EQ(link->ReadString("text"), "a b");
  EXPECT_EQ(link->ReadInteger("negative"), -5);
  EXPECT_EQ(link->ReadRect("rect"), (TRect{10, -20, 300, 400}));
  EXPECT_FALSE(link->IsOpen());
}

// ReadInteger wants the whole text to be a number: "12abc" is 0, not 12. ReadRect takes its four
// numbers one by one, so a part that can't be read gives 0 and leaves the others alone: ",7,,x" is
// {0, 7, 0, 0}. A fifth number costs the fourth its value: "1,2,3,4,5" is {1, 2, 3, 0}.
// Hexadecimal counts for integers alone, as "0x1F" is 31 but gives an all-zero rect.
TEST_F(ValueTest, IntegersAndRectsReadWhatTheyCanAndZeroForTheRest) {
  WriteBytes(file,
             "[S]\nhex=0x1F\nHEX=0X1f\njunk=12abc\nbare0x=0x\npair=1,2\nfive=1,2,3,4,5\n"
             "gaps=,7,,x\nnumber=42\n");
  // The file says [S] and the link asks for "s": section names match without regard to case.
  link->SetSection("s");
  const struct {
    const char* key;
    std::int32_t integer;
    TRect rect;
  } cases[] = {
      {"hex", 31, {}},           {"junk", 0, {}},
      {"bare0x", 0, {}},         {"missing", 0, {}},
      {"pair", 0, {1, 2, 0, 0}}, {"five", 0, {1, 2, 3, 0}},
      {"gaps", 0, {0, 7, 0, 0}}, {"number", 42, {42, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(link->ReadInteger(c.key), c.integer);
    EXPECT_EQ(link->ReadRect(c.key), c.rect);
  }
}

TEST_F(ValueTest, ABatchKeepsTheLockUntilCloseOrANamingWrite) {
  const std::string lockName = IniLockName(file);
  link->SetSection("S");
  // Only turns the batch on. The first write below opens the file and takes the lock, and
  // LeaveOpen keeps both for the operations after it.
  link->SetLeaveOpen(true);
  link->WriteString("a", "1");
  link->WriteString("b", "2");
  EXPECT_EQ(link->ReadRect("a"), (TRect{1, 0, 0, 0}));
  EXPECT_TRUE(link->IsOpen());
  // The helper's "try" exits with 1 while the lock is held elsewhere and with 0 once it can be
  // had. It has to be another process, because the thread that holds the lock would get it a
  // second time.
  ChildProcess during({"try", lockName, "0"});
  EXPECT_TRUE(ExitedWith(during.Wait(), 1));
  EXPECT_EQ(FileBytes(file), "[S]\r\na=1\r\nb=2\r\n");  // each value went to the file at once

  link->SetIniFileName(At("other.ini"));  // closes, and the batch is over
  EXPECT_FALSE(link->IsOpen());
  EXPECT_FALSE(link->LeaveOpen());
  ChildProcess after({"try", lockName, "0"});
  EXPECT_TRUE(ExitedWith(after.Wait(), 0));
  // The link now names other.ini, and since LeaveOpen was cleared this write closes the file
  // behind itself again.
  link->WriteString("c", "3");
  EXPECT_FALSE(link->IsOpen());
}

TEST_F(ValueTest, AReadOnlyFileIsReadAndAWriteIsRefusedLeavingItUnchanged) {
  // The comment line and the bare \n line ends are there so that even a rewrite with the same
  // values would show in the byte comparison below.
  const std::string bytes = "; kept\n[S]\nkey=old\n";
  WriteBytes(file, bytes);
  EXPECT_FALSE(link->IsReadOnly());
  link->SetIsReadOnly(true);
  EXPECT_TRUE(link->IsReadOnly());
  link->SetSection("S");
  EXPECT_EQ(link->ReadString("key"), "old");
  try {
    link->WriteString("key", "new");
    ADD_FAILURE() << "written";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(error.Message(), "Unable to write to " + file);
  }
  EXPECT_EQ(FileBytes(file), bytes);
  // A failed operation gives the file and its lock back at once, without waiting for a Close.
  EXPECT_FALSE(link->IsOpen());
  ChildProcess other({"try", IniLockName(file), "0"});
  EXPECT_TRUE(ExitedWith(other.Wait(), 0));

  // The refused write leaves nothing behind in the link: once the attribute is cleared, the same
  // object writes the same key.
  link->SetIsReadOnly(false);
  link->WriteString("key", "new");
  EXPECT_EQ(link->ReadString("key"), "new");
}

// Neither call throws when the file is missing, and setting the attribute doesn't create the file
// just to mark it.
TEST_F(ValueTest, TheReadOnlyAttributeOfAMissingFileIsFalseAndWritingItDoesNothing) {
  link->SetIsReadOnly(true);
  EXPECT_FALSE(link->IsReadOnly());
  EXPECT_FALSE(FileExists(file));
}

TEST_F(ValueTest, EditHandsTheFileToTheDesktopAndTheVerbsComeFirst) {
  // Declared before shellOpen, so that it outlives the replaced handler, which adds to it by
  // reference.
  std::vector<std::string> opened;
  const TScopedRestore shellOpen = ReplaceShellOpen([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  link->Edit();
  ASSERT_EQ(opened, std::vector<std::string>{file});

  std::vector<std::string> verbs;
  // The link's own two verbs take the indexes 0 and 1, so the verbs after them start at 2. Code
  // that runs verbs by index depends on this order.
  for (int i = 0; i < link->GetVerbCount(); ++i) {
    std::string text;
    link->GetVerb(i, text);
    verbs.push_back(text);
  }
  EXPECT_EQ(verbs,
            (std::vector<std::string>{"Edit Default INI|8|_DEFAULTS", "Edit Last used INI|8|_INI",
                                      "Test|8|_TEST", "Update|4|_UPDATE", "Refresh|2|_REFRESH",
                                      "Help|0|_HELP", "Properties|1|_PROPERTIES"}));

  opened.clear();
  // A verb is found by the text before its first bar. "Edit Default INI" opens the default file in
  // the Windows folder whatever the link names, while "Edit Last used INI" opens the link's own
  // file. Neither changes the link's naming, as the last check shows.
  link->ExecuteVerbByCaption("Edit Default INI");
  link->ExecuteVerbByCaption("Edit Last used INI");
  EXPECT_EQ(opened, (std::vector<std::string>{At("WINDOWS/VELKIT.INI"), file}));
  EXPECT_EQ(link->IniFileName(), file);
}

// Registers the classes of all three layers first, so that the reader can create components from
// the class names in a stored text.
class StoredLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    RegisterPlatformClasses();
    RegisterFrameworkClasses();
    RegisterPersistenceClasses();
  }
};

TEST_F(StoredLinkTest, ANewLinkHasNoStatusTextsAndItsLoadTouchesNoFile) {
  OwnedComponent<TComponent> root(
      ReadComponentFromText("object Root: TComponent\n"
                            "  object IniFileLink: TIniFileLink\n"
                            "    tpOptions = [tpUpdateOnLoad]\n"
                            "    FileType = ftExeName\n"
                            "    FileLocation = flExePath\n"
                            "  end\n"
                            "end\n",
                            nullptr));
  auto* link = dynamic_cast<TIniFileLink*>(root->FindComponent("IniFileLink"));
  ASSERT_NE(link, nullptr);
  // tpUpdateOnLoad has the link updated by the load itself. Still, no settings file may be opened
  // or created by it, although a link makes missing files by default.
  EXPECT_TRUE(link->Updated());
  EXPECT_FALSE(link->IsOpen());
  EXPECT_FALSE(FileExists(link->IniFileName()));

  // Made in code, a link has both update options. The one loaded above has just the option its
  // text lists.
  OwnedComponent<TIniFileLink> fresh(Create<TIniFileLink>(nullptr));
  EXPECT_EQ(fresh->tpOptions(), (TtpUpdateOptions{TtpUpdateCapabilities::tpUpdateOnLoad,
                                                  TtpUpdateCapabilities::tpUpdateOnGet}));
  EXPECT_TRUE(fresh->NewFileOk());
  EXPECT_FALSE(fresh->LeaveOpen());
}

TEST_F(StoredLinkTest, AStoredFormHoldsTheNamingInOrderAndReadsBackTheSameLink) {
  OwnedComponent<TComponent> root(Create<TComponent>(nullptr));
  root->SetName("Root");
  auto* plain = Create<TIniFileLink>(root.get());
  plain->SetName("Plain");
  plain->SetFileType(TNameType::ftExeName);
  plain->SetFileLocation(TFileLocation::flExePath);
  auto* named = Create<TIniFileLink>(root.get());
  named->SetName("Named");
  // The type and location come before the name and folder, because writing ftNamed puts the
  // executable's name back and a change of location under it empties the folder. The stored text
  // keeps the same order for reading.
  named->SetFileType(TNameType::ftNamed);
  named->SetFileLocation(TFileLocation::flNamed);
  named->SetIniName("notes");
  named->SetIniPath("/srv/data");
  named->SetSection("TfrmBells");
  named->SetEntry("cbRing");
  // Differs from the default true, so it is stored. Plain keeps the default and its text has no
  // NewFileOk line, while LeaveOpen is written for both links.
  named->SetNewFileOk(false);
  named->SetLeaveOpen(true);

  const std::string text = WriteComponentText(*root);
  EXPECT_EQ(text,
            "object Root: TComponent\n"
            "  object Plain: TIniFileLink\n"
            "    tpOptions = [tpUpdateOnLoad, tpUpdateOnGet]\n"
            "    FileType = ftExeName\n"
            "    FileLocation = flExePath\n"
            "    Section = '(blank)'\n"
            "    Entry = '(blank)'\n"
            "    LeaveOpen = False\n"
            "  end\n"
            "  object Named: TIniFileLink\n"
            "    tpOptions = [tpUpdateOnLoad, tpUpdateOnGet]\n"
            "    FileType = ftNamed\n"
            "    FileLocation = flNamed\n"
            "    IniName = 'notes.INI'\n"
            "    IniPath = '/srv/data/'\n"
            "    Section = 'TfrmBells'\n"
            "    Entry = 'cbRing'\n"
            "    NewFileOk = False\n"
            "    LeaveOpen = True\n"
            "  end\n"
            "end\n");

  OwnedComponent<TComponent> copy(ReadComponentFromText(text, nullptr));
  // Writing the copy must give the same text again, so "notes.INI" and "/srv/data/" gain no second
  // extension or slash when read back.
  EXPECT_EQ(WriteComponentText(*copy), text);
  auto* copied = dynamic_cast<TIniFileLink*>(copy->FindComponent("Named"));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->IniFileName(), "/srv/data/notes.INI");
  EXPECT_FALSE(copied->NewFileOk());
  // "(blank)" is read back as that text itself.
  auto* copiedPlain = dynamic_cast<TIniFileLink*>(copy->FindComponent("Plain"));
  ASSERT_NE(copiedPlain, nullptr);
  EXPECT_EQ(copiedPlain->IniFileName(), At("Apps/chorvane.INI"));
}

}  // namespace
}  // namespace chorvane
