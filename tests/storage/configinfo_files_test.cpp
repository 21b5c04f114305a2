/*
 * Exercises how a configuration store finds, repairs and rewrites its files. The tests plant
 * enciphered documents in a scratch folder, open a store on it, read values back through Get and
 * then compare the bytes left on disk. On load the store goes from the main file to the copy with
 * a leading underscore and then, under its default name, to the legacy JSON file. Save hands the
 * write to a worker, so a test calls WaitForWrite before it looks at counters or files. Releasing
 * the store writes too, which is why many tests close an inner scope before they open a second
 * store on the same folder.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "configinfofixture.h"
#include "loglines.h"
#include "markup.h"

namespace {

using configtest::Encipher;
using configtest::Utf16Bytes;

// The value goes in unescaped, so callers must pass text without quotes, ampersands or angle
// brackets, or the document would no longer parse.
const wchar_t kDoc[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<VorelloOption>\r\n"
    L"<Domain DomainName=\"D\" k=\"%s\"/>\r\n</VorelloOption>\r\n";

// Builds the bytes of a valid store file without a store, so that a test can plant a file and
// later compare it byte for byte.
std::string StoreFileWith(const wchar_t* value) {
    wchar_t doc[512];
    _snwprintf(doc, 511, kDoc, value);
    // _snwprintf writes no terminator when the text fills the count, so the last slot, which the
    // limit of 511 leaves free, is set by hand.
    doc[511] = 0;
    return Encipher(Utf16Bytes(doc));
}

// Writes a store with the given content through the store itself.
void WriteStore(const ScratchDir& dir, const wchar_t* file, const wchar_t* key, const wchar_t* value) {
    StorePtr s(new TestStore(dir.Folder(), file));
    // There is no Save call here: the write happens when the pointer releases the store on return,
    // so the file is complete once this function is done.
    s->SetString(L"D", key, value);
}

// Sends awkward keys and values through a save and a load. Keys that cannot be attribute names
// must still come back, yet must not show up as attributes in the plain form. The values cover
// mixed line breaks, markup characters, outer spaces and a surrogate pair (D83D DE00, which is
// U+1F600).
TEST(ConfigFiles, ValuesAndOddKeysReadBackAfterSaveAndLoad) {
    ScratchDir dir;
    struct Entry {
        std::wstring key, value;
    } entries[] = {
        {L"plain", L"text"},
        {L"0", L"digit key"},
        {L"1abc", L"<tag> & \"quoted\" 'single'"},
        {L"lines", L"one\r\ntwo\nthree\r"},
        {L"", L"empty key"},
        {L"DomainName", L"not the domain"},
        {L"with space", L"s"},
        {L"tab\tkey", L"t"},
        {L"eq=key", L"e"},
        {L"q\"uote", L"q"},
        {L"ap'os", L"a"},
        {L"<lt", L"l"},
        {L"gt>", L"g"},
        {L"sl/ash", L"s"},
        {L"amp&", L"a"},
        {L"\x4E2D\x6587", L"\x503C\xD83D\xDE00"},
        {L"spaces", L"  lead and trail  "},
    };
    {
        StorePtr s(new TestStore(dir.Folder()));
        for (const Entry& e : entries) s->SetString(L"Dom \"1\"", e.key.c_str(), e.value.c_str());
        // This domain lives in memory only: it reads back from the same store but must reach
        // neither the document nor the next store.
        s->SetString(L"DOMAIN_TEMP", L"k", L"never written");
        EXPECT_EQ(s->Get(L"DOMAIN_TEMP", L"k"), L"never written");
    }
    std::wstring doc = configtest::ReadDocument(dir.Path(L"test.dat"));
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.find(L"DOMAIN_TEMP"), std::wstring::npos);
    // The quotes in the domain name are escaped, and the key 0 comes directly after DomainName
    // although plain was set before it. XML does not allow a name to start with a digit, but the
    // store writes such keys as attributes all the same.
    EXPECT_NE(doc.find(L"<Domain DomainName=\"Dom &quot;1&quot;\" 0=\"digit key\""), std::wstring::npos) << doc;
    // Readers of the plain form see the ordinary keys and skip the rest.
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(doc.c_str()));
    ASSERT_TRUE(xml.FindElem(L"VorelloOption"));
    ASSERT_TRUE(xml.IntoElem());
    while (xml.FindElem(L"Domain")) {
        // Index 0 is DomainName itself, so the check of the keys starts at 1 and ends at the first
        // empty name.
        for (int i = 1; !xml.GetAttribName(i).empty(); ++i)
            EXPECT_TRUE(CConfigInfo::IsAttributeKey(xml.GetAttribName(i).c_str())) << xml.GetAttribName(i);
    }

    StorePtr again(new TestStore(dir.Folder()));
    for (const Entry& e : entries) EXPECT_EQ(again->Get(L"Dom \"1\"", e.key.c_str()), e.value) << e.key;
    EXPECT_EQ(again->Get(L"DOMAIN_TEMP", L"k"), L"<missing>");
}

// The backup is made by the first save that finds a main file, and later saves leave it alone.
// After the three runs the main file holds third and the backup still holds first.
TEST(ConfigFiles, SaveCopiesAnExistingFileToTheBackupOnceAndNeverOverwritesIt) {
    ScratchDir dir;
    WriteStore(dir, L"test.dat", L"k", L"first");
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"_test.dat")));
    std::string first = ScratchDir::ReadAll(dir.Path(L"test.dat"));
    WriteStore(dir, L"test.dat", L"k", L"second");
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"_test.dat")), first);
    WriteStore(dir, L"test.dat", L"k", L"third");
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"_test.dat")), first);
    StorePtr s(new TestStore(dir.Folder()));
    EXPECT_EQ(s->Get(L"D", L"k"), L"third");
    // Saving goes through a temporary file beside the main one, and nothing of it may remain after
    // a successful write.
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"test.dat.tmp")));
}

// Each damaged main file is moved aside, the store loads the backup, and the
// backup itself stays as it was.
TEST(ConfigFiles, DamagedMainFileFallsBackToTheBackupWithoutConsumingIt) {
    // The cases derive from one good file by cutting it or flipping a single bit (0x40 in byte 20,
    // length unchanged), or are enciphered properly around the wrong content. Deciphering without
    // an error is therefore not enough for a file to be accepted.
    const std::string good = StoreFileWith(L"main");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 8)},
        {"cut mid-block", good.substr(0, good.size() - 3)},
        {"tampered", good.substr(0, 20) + std::string(1, static_cast<char>(good[20] ^ 0x40)) + good.substr(21)},
        {"wrong key", Encipher(Utf16Bytes(L"<VorelloOption/>"), true)},
        {"empty file", std::string()},
        {"not XML", Encipher(Utf16Bytes(L"this is not <xml"))},
        {"XML cut short", Encipher(Utf16Bytes(L"<VorelloOption><Domain DomainName=\"D\" k=\"v\"/>"))},
        {"JSON in the XML file", Encipher("{\"D\":{\"k\":\"json\"}}")},
        {"random bytes", std::string("\x13\x88\x02\xfe\x77\x00\x41\x42\x43\x44\x45\x46\x47\x48\x49\x50", 16)},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string backup = StoreFileWith(L"from backup");
        ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"ConfigInfoXML1.dat"), c.bytes));
        ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"_ConfigInfoXML1.dat"), backup));
        // A null file name selects the default, ConfigInfoXML1.dat; leaving the argument out, as
        // other tests do, gives test.dat.
        StorePtr s(new TestStore(dir.Folder(), nullptr));
        EXPECT_EQ(s->Get(L"D", L"k"), L"from backup") << c.what;
        EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"_ConfigInfoXML1.dat")), backup) << c.what;
        // The damaged bytes are kept under the .bad name, and the main file is already a copy of
        // the backup although no save was asked for.
        EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"ConfigInfoXML1.dat.bad")), c.bytes) << c.what;
        EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"ConfigInfoXML1.dat")), backup) << c.what;
        // Keeps the release from saving once the checks of this case are done.
        s->SetSaveDisabled(1);
    }
}

// With main and backup both unreadable the load goes on to ConfigInfo3.dat. The damaged main is
// renamed to .bad, while the damaged backup stays where it is.
TEST(ConfigFiles, DamagedMainAndBackupGoOnToTheLegacyFileAndKeepBoth) {
    ScratchDir dir;
    const std::string badMain = Encipher(Utf16Bytes(L"garbage"));
    const std::string badBackup = StoreFileWith(L"x").substr(0, 16);
    ScratchDir::WriteAll(dir.Path(L"ConfigInfoXML1.dat"), badMain);
    ScratchDir::WriteAll(dir.Path(L"_ConfigInfoXML1.dat"), badBackup);
    // The JSON text is UTF-8: the bytes E4 B8 AD must arrive as the single code unit 4E2D.
    ScratchDir::WriteAll(dir.Path(L"ConfigInfo3.dat"),
                         Encipher("{\"D\":{\"k\":\"legacy \xE4\xB8\xAD\",\"n\":\"2\"},\"E\":{}}"));
    {
        StorePtr s(new TestStore(dir.Folder(), nullptr));
        EXPECT_EQ(s->Get(L"D", L"k"), L"legacy \x4E2D");
        EXPECT_EQ(s->Get(L"D", L"n"), L"2");
        // Loading from the legacy file does not change where the store saves: its path is still
        // the XML file.
        EXPECT_EQ(s->GetPath(), CStringW(dir.Path(L"ConfigInfoXML1.dat").c_str()));
    }
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"_ConfigInfoXML1.dat")), badBackup);
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"ConfigInfoXML1.dat.bad")), badMain);
    EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"ConfigInfo3.dat")));
    StorePtr again(new TestStore(dir.Folder(), nullptr));
    EXPECT_EQ(again->Get(L"D", L"k"), L"legacy \x4E2D");
}

// The legacy form is an object of domains, each an object of text values. Valid JSON of another
// shape, such as an array for a domain or an object for a value, has to be refused just like
// broken or empty text, and the load then takes _ConfigInfo3.dat.
TEST(ConfigFiles, LegacyJsonOfTheWrongShapeFallsBackToItsBackup) {
    const std::string shapes[] = {
        "[\"not\", \"an object\"]",
        "\"text\"",
        "{\"D\": [1, 2]}",
        "{\"D\": {\"k\": {\"nested\": 1}}}",
        "{\"D\": {\"k\": [\"array\"]}}",
        "{\"D\": {\"k\": \"unterminated}",
        "",
    };
    for (const std::string& json : shapes) {
        ScratchDir dir;
        const std::string backup = Encipher("{\"D\":{\"k\":\"legacy backup\"}}");
        ScratchDir::WriteAll(dir.Path(L"ConfigInfo3.dat"), Encipher(json));
        ScratchDir::WriteAll(dir.Path(L"_ConfigInfo3.dat"), backup);
        StorePtr s(new TestStore(dir.Folder(), nullptr));
        EXPECT_EQ(s->Get(L"D", L"k"), L"legacy backup") << json;
        EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"_ConfigInfo3.dat")), backup);
        EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"ConfigInfo3.dat")));
        s->SetSaveDisabled(1);
    }
}

TEST(ConfigFiles, OnlyTheLegacyFileGivesItsContentAndTheFirstSaveWritesXml) {
    ScratchDir dir;
    const std::string legacy = Encipher("{\"Dom\":{\"a\":\"1\",\"b\":\"two\"}}");
    ScratchDir::WriteAll(dir.Path(L"ConfigInfo3.dat"), legacy);
    {
        StorePtr s(new TestStore(dir.Folder(), nullptr));
        EXPECT_EQ(s->Get(L"Dom", L"b"), L"two");
        // A TRUE from Save means only that the request was taken. The outcome is known after
        // WaitForWrite, and then from the counters or the file.
        ASSERT_TRUE(s->Save());
        ASSERT_TRUE(s->WaitForWrite());
        EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"ConfigInfoXML1.dat")));
    }
    // Moving to XML leaves the legacy file byte for byte as it was.
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"ConfigInfo3.dat")), legacy);
    EXPECT_NE(configtest::ReadDocument(dir.Path(L"ConfigInfoXML1.dat")).find(L"b=\"two\""), std::wstring::npos);
}

// A store with a name of its own accepts JSON in its main file, whereas the default store treats
// JSON in ConfigInfoXML1.dat as damage. So no .bad file appears here, and the release rewrites the
// same file as XML.
TEST(ConfigFiles, NamedStoreReadsAnOlderJsonFileOfItsOwnName) {
    ScratchDir dir;
    ScratchDir::WriteAll(dir.Path(L"listOSF.dat"), Encipher("{\"D\":{\"k\":\"json\"}}"));
    {
        StorePtr s(new TestStore(dir.Folder(), L"listOSF.dat"));
        EXPECT_EQ(s->Get(L"D", L"k"), L"json");
    }
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"listOSF.dat.bad")));
    EXPECT_NE(configtest::ReadDocument(dir.Path(L"listOSF.dat")).find(L"k=\"json\""), std::wstring::npos);
}

// Opens with share mode 0, so other attempts to open the file fail until the handle is closed. The
// file must exist already, because OPEN_EXISTING creates nothing; callers assert the handle, since
// without it the test would prove nothing.
vorello::unique_handle HoldWithoutSharing(const std::wstring& path) {
    return vorello::unique_handle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Another program holds the main file while a store starts: the store must not
// take the older backup for it, and what it writes later holds the file's
// content with this run's changes on top.
TEST(ConfigFiles, AMainFileHeldAtLoadIsReadAgainBeforeItIsWritten) {
    ScratchDir dir;
    {
        // Two runs make the main file and its backup differ: the backup keeps A=1, while the main
        // file has A=2, B and E. The value of A then tells which of them a store has read.
        StorePtr s(new TestStore(dir.Folder()));
        s->SetString(L"D", L"A", L"1");
    }
    {
        StorePtr s(new TestStore(dir.Folder()));
        s->SetString(L"D", L"A", L"2");
        s->SetString(L"D", L"B", L"2");
        s->SetString(L"D", L"E", L"gone soon");
    }
    ASSERT_TRUE(ScratchDir::Exists(dir.Path(L"_test.dat")));  // the older content waits there
    {
        vorello::unique_handle held = HoldWithoutSharing(dir.Path(L"test.dat"));
        ASSERT_TRUE(held);
        StorePtr s(new TestStore(dir.Folder()));
        EXPECT_EQ(s->Get(L"D", L"A"), L"<missing>");  // not the backup's 1
        // The file becomes readable only now, after the store has loaded without it, so the save
        // below has to read it first and merge.
        held.reset();
        // The last operation on a key decides: C is set, deleted and set again and must end as 3.
        s->SetString(L"D", L"C", L"first");
        s->DeleteKey(L"D", L"C");
        s->SetString(L"D", L"C", L"3");
        s->SetString(L"D", L"E", L"changed");
        // The file still contains E, so the merge must remember the deletion and not just the
        // values present in memory, or E would come back.
        s->DeleteKey(L"D", L"E");
        s->SetString(L"X", L"k", L"before the clear");
        // Clearing a domain is also part of what is replayed, and a value set after it must
        // survive.
        s->ClearDomain(L"X");
        s->SetString(L"X", L"k", L"after the clear");
        ASSERT_TRUE(s->Save());
        ASSERT_TRUE(s->WaitForWrite());
        // Reading the file again and writing the merged content count as one write, not two.
        EXPECT_EQ(s->Writes(), 1);
        EXPECT_EQ(s->Get(L"D", L"A"), L"2");  // the store now holds the file's content too
    }
    StorePtr again(new TestStore(dir.Folder()));
    EXPECT_EQ(again->Get(L"D", L"A"), L"2");
    EXPECT_EQ(again->Get(L"D", L"B"), L"2");
    EXPECT_EQ(again->Get(L"D", L"C"), L"3");
    EXPECT_EQ(again->Get(L"D", L"E"), L"<missing>");
    EXPECT_EQ(again->Get(L"X", L"k"), L"after the clear");
}

// While the main file stays unreadable no save writes over it, the final one
// included, and the skipped save is logged once.
TEST(ConfigFiles, AMainFileThatStaysHeldIsNeverWrittenOver) {
    // An unreadable file is not the same as a damaged one: it is neither renamed to .bad nor
    // replaced by the backup, since its content may be perfectly good.
    ScratchDir dir;
    const std::string main = StoreFileWith(L"main");
    const std::string backup = StoreFileWith(L"backup");
    ScratchDir::WriteAll(dir.Path(L"test.dat"), main);
    ScratchDir::WriteAll(dir.Path(L"_test.dat"), backup);
    LogLines lines;
    {
        vorello::unique_handle held = HoldWithoutSharing(dir.Path(L"test.dat"));
        ASSERT_TRUE(held);
        StorePtr s(new TestStore(dir.Folder()));
        s->SetString(L"D", L"k", L"this run");
        ASSERT_TRUE(s->Save());
        ASSERT_TRUE(s->WaitForWrite());
        // The refused write counts as failed and leaves the store dirty, so the change is not
        // taken as saved.
        EXPECT_EQ(s->Writes(), 0);
        EXPECT_EQ(s->FailedWrites(), 1);
        EXPECT_TRUE(s->IsDirty());
        s.reset();  // the final save finds the file still held
    }
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"test.dat")), main);
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"_test.dat")), backup);
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"test.dat.bad")));
    EXPECT_EQ(lines.Count(L"still cannot be read; not saved over it"), 1) << lines.All();
}

// A cipher text shorter than the document needs (no key could be made) is
// never written: the file keeps its content and the store stays dirty.
TEST(ConfigFiles, OnlyAFullCipherTextIsWritten) {
    ScratchDir dir;
    const std::string main = StoreFileWith(L"main");
    ScratchDir::WriteAll(dir.Path(L"test.dat"), main);
    StorePtr s(new TestStore(dir.Folder()));
    s->SetString(L"D", L"k", L"new");
    s->BreakCipher(true);
    // SaveNow writes on the calling thread, so the counters can be read straight after it without
    // WaitForWrite.
    s->SaveNow();
    EXPECT_EQ(s->Writes(), 0);
    EXPECT_EQ(s->FailedWrites(), 1);
    EXPECT_TRUE(s->IsDirty());
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"test.dat")), main);
    s->BreakCipher(false);
    // The change is still pending from the failed attempt, so it goes out now without being set
    // again.
    s->SaveNow();
    EXPECT_EQ(s->Writes(), 1);
    EXPECT_NE(configtest::ReadDocument(dir.Path(L"test.dat")).find(L"k=\"new\""), std::wstring::npos);
}

// A missing main file is restored during the load by copying the backup, not by writing a new
// document: the bytes are compared before any save has run.
TEST(ConfigFiles, MissingMainFileIsRestoredFromTheBackupCopy) {
    ScratchDir dir;
    const std::string backup = StoreFileWith(L"backup");
    ScratchDir::WriteAll(dir.Path(L"_test.dat"), backup);
    StorePtr s(new TestStore(dir.Folder()));
    EXPECT_EQ(s->Get(L"D", L"k"), L"backup");
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"test.dat")), backup);
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"_test.dat")), backup);
    s->SetSaveDisabled(1);
}

TEST(ConfigFiles, AFailedWriteLeavesTheStoreDirtySoTheNextSaveTriesAgain) {
    ScratchDir dir;
    StorePtr s(new TestStore(dir.Folder()));
    // A folder where the temporary file has to go makes the write fail.
    ASSERT_TRUE(CreateDirectoryW(dir.Path(L"test.dat.tmp").c_str(), nullptr));
    s->SetString(L"D", L"k", L"v");
    ASSERT_TRUE(s->Save());
    ASSERT_TRUE(s->WaitForWrite());
    EXPECT_EQ(s->FailedWrites(), 1);
    EXPECT_TRUE(s->IsDirty());
    // A failure at the temporary file must not leave a partial main file behind.
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"test.dat")));
    ASSERT_TRUE(RemoveDirectoryW(dir.Path(L"test.dat.tmp").c_str()));
    // Nothing has changed since the failure; this save writes only because the store stayed dirty.
    ASSERT_TRUE(s->Save());
    ASSERT_TRUE(s->WaitForWrite());
    EXPECT_EQ(s->Writes(), 1);
    EXPECT_FALSE(s->IsDirty());
    EXPECT_NE(configtest::ReadDocument(dir.Path(L"test.dat")).find(L"k=\"v\""), std::wstring::npos);
}

// Windows refuses to replace a read-only file, so the save has to cope with the attributes for the
// second store to see the new value.
TEST(ConfigFiles, ReadOnlyFilesAreReadAndReplaced) {
    ScratchDir dir;
    ScratchDir::WriteAll(dir.Path(L"test.dat"), StoreFileWith(L"ro"));
    SetFileAttributesW(dir.Path(L"test.dat").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    {
        StorePtr s(new TestStore(dir.Folder()));
        EXPECT_EQ(s->Get(L"D", L"k"), L"ro");
        s->SetString(L"D", L"k", L"rewritten");
    }
    StorePtr again(new TestStore(dir.Folder()));
    EXPECT_EQ(again->Get(L"D", L"k"), L"rewritten");
}

TEST(ConfigFiles, SaveDisabledWritesNothingOnAnyPath) {
    ScratchDir dir;
    {
        StorePtr s(new TestStore(dir.Folder()));
        s->SetString(L"D", L"k", L"v");
        s->SetSaveDisabled(1);
        EXPECT_EQ(s->IsSaveDisabled(), 1);
        // With saving disabled Save still reports success, but it starts no worker.
        EXPECT_TRUE(s->Save());
        EXPECT_FALSE(s->HasWorker());
        // A change after the window would start the saver: still nothing.
        s->SetNow(1);
        s->SetString(L"D", L"k", L"w");
        // The clock jumps 99999 ticks, more than the 60000 of the save window, so the next change
        // would normally start the saver. The release at the end of the scope must write nothing
        // either.
        s->SetNow(100000);
        s->SetString(L"D", L"k", L"x");
    }
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"test.dat")));
}

TEST(ConfigFiles, SaverSkipsARequestThatFindsSavingDisabled) {
    ScratchDir dir;
    StorePtr s(new TestStore(dir.Folder()));
    s->SetString(L"D", L"k", L"1");
    ASSERT_TRUE(s->Save());
    ASSERT_TRUE(s->WaitForWrite());
    ASSERT_EQ(s->Writes(), 1);
    s->SetString(L"D", L"k", L"2");
    // A request that was signalled before saving was disabled.
    s->SetSaveDisabled(1);
    // Wakes the worker directly, past the check in Save, so that the worker itself has to notice
    // that saving is disabled.
    s->SignalSaver();
    // Here the timeout is the expected result: no write may be reported within 300 ms.
    EXPECT_FALSE(s->WaitForWrite(300));
    EXPECT_EQ(s->Writes(), 1);
    s->SetSaveDisabled(0);
    // The value 2 was kept as a pending change, so the same signal writes it once saving is
    // enabled again.
    s->SignalSaver();
    ASSERT_TRUE(s->WaitForWrite());
    EXPECT_EQ(s->Writes(), 2);
    s->SetSaveDisabled(1);
    s->SetString(L"D", L"k", L"3");
    // The release obeys the switch too, so 3 is lost and the file keeps 2.
    s.reset();
    StorePtr again(new TestStore(dir.Folder()));
    EXPECT_EQ(again->Get(L"D", L"k"), L"2");
}

TEST(ConfigFiles, CleanStoreSaveWritesNothingAndRemovalsReachTheFileAtRelease) {
    ScratchDir dir;
    WriteStore(dir, L"test.dat", L"gone", L"soon");
    {
        StorePtr s(new TestStore(dir.Folder()));
        EXPECT_EQ(s->Get(L"D", L"gone"), L"soon");
        // The file holds the imports already, so the new store is clean.
        ASSERT_FALSE(s->IsDirty());
        EXPECT_TRUE(s->Save());
        // Removing a key does not mark the store dirty, so the Save after it has nothing to do and
        // starts no worker. The removal still reaches the file, through the write at release.
        EXPECT_TRUE(s->DeleteKey(L"D", L"gone"));
        EXPECT_TRUE(s->Save());
        EXPECT_FALSE(s->IsDirty());
        EXPECT_FALSE(s->HasWorker());
        EXPECT_EQ(s->Writes(), 0);
    }
    StorePtr again(new TestStore(dir.Folder()));
    EXPECT_EQ(again->Get(L"D", L"gone"), L"<missing>");
}

// Without ini files the text values default to empty and the numbers to 0, but no cache path is
// created at all. With them, the values are copied into the store at the first start.
TEST(ConfigFiles, IniValuesAreImportedOnceWithTheirDefaults) {
    ScratchDir dir;
    {
        StorePtr s(new TestStore(dir.Folder()));
        EXPECT_TRUE(s->IsDirty());
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"FlagShow"), L"");
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"PexiUin"), L"");
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"UserChooseFlag"), L"");
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"LoginNum"), L"0");
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"ShowTimes"), L"0");
        EXPECT_EQ(s->Get(L"DOMAIN_GLOBAL", L"mole.ini"), L"0");
        EXPECT_EQ(s->Get(L"CachePath.ini", L"Path"), L"<missing>");
    }
    ScratchDir main;
    ScratchDir::WriteAll(main.Path(L"SyncListKey.ini"),
                         "[Info]\r\nFlagShow=yes\r\n[InfoLogin]\r\nLoginNum=12x\r\nPexiUin=4242\r\n[HintInfo]\r\n"
                         "ShowTimes=3\r\n");
    ScratchDir::WriteAll(main.Path(L"CachePath.ini"), "[Cache]\r\nPath=D:\\cache\\\r\nVolumn=2048\r\n");
    // Only the presence of this file matters: empty as it is, it turns the stored flag from 0 to
    // 1.
    ScratchDir::WriteAll(main.Path(L"mole.ini"), "");
    {
        StorePtr s(new TestStore(main.Folder(), nullptr));
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"FlagShow"), L"yes");
        // The number is read up to the first character that is not a digit, so 12x is stored as
        // 12.
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"LoginNum"), L"12");
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"PexiUin"), L"4242");
        EXPECT_EQ(s->Get(L"SyncListKey.ini", L"ShowTimes"), L"3");
        EXPECT_EQ(s->Get(L"CachePath.ini", L"Path"), L"D:\\cache\\");
        // Convert is not in the ini file, but because CachePath.ini exists the key is created with
        // an empty text.
        EXPECT_EQ(s->Get(L"CachePath.ini", L"Convert"), L"");
        EXPECT_EQ(s->Get(L"CachePath.ini", L"Volumn"), L"2048");
        EXPECT_EQ(s->Get(L"DOMAIN_GLOBAL", L"mole.ini"), L"1");
        s->SetString(L"SyncListKey.ini", L"FlagShow", L"changed");
    }
    // Taken once: a later start keeps the store's own value.
    StorePtr again(new TestStore(main.Folder(), nullptr));
    EXPECT_EQ(again->Get(L"SyncListKey.ini", L"FlagShow"), L"changed");
}

}  // namespace
