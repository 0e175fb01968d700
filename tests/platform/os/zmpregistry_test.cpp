/*
 * Tests a registry-like store of keys and typed values that is kept in a text file. TZMPRegistry's
 * ReadReg and WriteReg helpers take a section relative to a program root key. Reads return the
 * caller's default and create nothing, while writes create the file, the root key and every parent
 * key. Most tests check persistence by reading through a second object on the same file. They
 * cover typed round trips, type mismatches that raise ERegistryException, enumeration, renaming
 * and deletion, large binary streams, damaged files, a path that cannot be created, concurrent
 * writers, and read-only keys opened through the TRegistry base class.
 */
#include "platform/os/ZMPRegistry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <climits>
#include <thread>
#include <cstring>
#include <functional>

namespace {

class ZMPRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The file lies two directories below the temporary directory, and neither directory
        // exists yet, so the first write must create them.
        fileName = dir.filePath(QStringLiteral("config/Zumpel/registry.ini"));
    }

    // Returns an empty array when the file is missing, so byte snapshots can also be compared on a
    // fresh profile.
    QByteArray FileBytes() const
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Writes raw bytes, creating the directories first, so tests can put hand-made or damaged
    // content under the store.
    void WriteFile(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile f(fileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    QString fileName;
};

TEST_F(ZMPRegistryTest, ProgramKeyIsTheProductKey)
{
    // The root key ends in a backslash because section names are joined to it directly.
    EXPECT_EQ(TZMPRegistry::DefaultProgramRootKey(), QStringLiteral("Software\\Zumpel\\Kavoro\\"));
    EXPECT_TRUE(TRegistry::DefaultFileName().endsWith(QStringLiteral("/Zumpel/registry.ini")));
}

TEST_F(ZMPRegistryTest, EveryTypeRoundTripsThroughTheFile)
{
    // The string contains the characters a text line format treats as special: '=', brackets, '%',
    // ';', '#', a backslash, a line break, a carriage return and a tab. It also has non-ASCII
    // text, including a character outside the basic plane. All of it must come back unchanged.
    const QString tricky = QStringLiteral(" a=b [x] %41 ; #\\ \n second line\r\t é € 😀 ");
    const QString trickyName = QStringLiteral(" name=with[%]\\;# ");
    // The explicit length of 8 is needed because the literal starts with a zero byte.
    const QByteArray binary("\x00\x01\xff\x7f=\n[]", 8);
    {
        TZMPRegistry reg(fileName);
        reg.WriteRegString(QStringLiteral("Default"), QStringLiteral("DefaultDocumentDirectory"), tricky);
        reg.WriteRegString(QStringLiteral("Default"), trickyName, QStringLiteral("v"));
        reg.WriteRegString(QStringLiteral("Default"), QStringLiteral("Empty"), QString());
        reg.WriteRegInteger(QStringLiteral("Default"), QStringLiteral("Min"), INT_MIN);
        reg.WriteRegInteger(QStringLiteral("Default"), QStringLiteral("Max"), INT_MAX);
        reg.WriteRegInteger(QStringLiteral("Default"), QStringLiteral("Minus"), -1);
        reg.WriteRegBoolean(QStringLiteral("Startup"), QStringLiteral("ShowWelcome"), false);
        reg.WriteRegBoolean(QStringLiteral("Startup"), QStringLiteral("ShowTaskOneWeek"), true);
        reg.WriteRegDateTime(QStringLiteral("Criteria\\C01\\TfrmList"), QStringLiteral("From"),
                             TDateTime::EncodeDateTime(2024, 2, 29, 13, 45, 30, 500));
        reg.WriteRegCurrency(QStringLiteral("Criteria\\C01\\TfrmList"), QStringLiteral("Amount"),
                             Currency::FromRaw(-1234567890123LL));
        reg.WriteRegFloat(QStringLiteral("Criteria\\C01\\TfrmList"), QStringLiteral("Rate"), 0.1);
        reg.WriteRegBinaryData(QStringLiteral("Components"), QStringLiteral("TfrmList.Grid"), binary.constData(),
                               int(binary.size()));
        // A zero-length binary value with a null pointer is accepted, and reading it back gives 0
        // bytes.
        reg.WriteRegBinaryData(QStringLiteral("Components"), QStringLiteral("Nothing"), nullptr, 0);
    }
    // A new object on the same file sees every value with its type, names in any case.
    TZMPRegistry reg(fileName);
    // The section and value name are given here in a different case from when they were written
    // and must still match.
    EXPECT_EQ(reg.ReadRegString(QStringLiteral("default"), QStringLiteral("DEFAULTDOCUMENTDIRECTORY"), QString()), tricky);
    EXPECT_EQ(reg.ReadRegString(QStringLiteral("Default"), trickyName, QString()), QStringLiteral("v"));
    // A stored empty string is a value, so the result is empty rather than the default "def".
    EXPECT_EQ(reg.ReadRegString(QStringLiteral("Default"), QStringLiteral("Empty"), QStringLiteral("def")), QString());
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("Default"), QStringLiteral("Min"), 0), INT_MIN);
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("Default"), QStringLiteral("Max"), 0), INT_MAX);
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("Default"), QStringLiteral("Minus"), 0), -1);
    EXPECT_FALSE(reg.ReadRegBoolean(QStringLiteral("Startup"), QStringLiteral("ShowWelcome"), true));
    EXPECT_TRUE(reg.ReadRegBoolean(QStringLiteral("Startup"), QStringLiteral("ShowTaskOneWeek"), false));
    EXPECT_EQ(reg.ReadRegDateTime(QStringLiteral("Criteria\\C01\\TfrmList"), QStringLiteral("From"), TDateTime()),
              TDateTime::EncodeDateTime(2024, 2, 29, 13, 45, 30, 500));
    EXPECT_EQ(reg.ReadRegCurrency(QStringLiteral("Criteria\\C01\\TfrmList"), QStringLiteral("Amount"), Currency()),
              Currency::FromRaw(-1234567890123LL));
    // The exact comparison requires the double to come back bit for bit. The 8-byte binary storage
    // checked below allows that.
    EXPECT_EQ(reg.ReadRegFloat(QStringLiteral("Criteria\\C01\\TfrmList"), QStringLiteral("Rate"), 0.0), 0.1);
    char buffer[16] = {};
    ASSERT_EQ(reg.ReadRegBinaryData(QStringLiteral("Components"), QStringLiteral("TfrmList.Grid"), buffer, sizeof buffer),
              8);
    EXPECT_EQ(QByteArray(buffer, 8), binary);
    EXPECT_EQ(reg.ReadRegBinaryData(QStringLiteral("Components"), QStringLiteral("Nothing"), buffer, sizeof buffer), 0);

    // Booleans are integers 1/0, the 8-byte types are binary values of 8 bytes.
    ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("Startup"), false));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("ShowTaskOneWeek")), TRegDataType::rdInteger);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("ShowTaskOneWeek")), 1);
    reg.CloseRegKey();
    ASSERT_TRUE(reg.OpenRegKey(QStringLiteral("Criteria\\C01\\TfrmList"), false));
    for (const char* name : {"From", "Amount", "Rate"}) {
        TRegDataInfo info;
        ASSERT_TRUE(reg.GetDataInfo(QString::fromLatin1(name), info));
        EXPECT_EQ(info.RegData, TRegDataType::rdBinary) << name;
        EXPECT_EQ(info.DataSize, 8) << name;
    }
    QByteArray raw = reg.ReadBinary(QStringLiteral("Amount"));
    int64_t amount = 0;
    std::memcpy(&amount, raw.constData(), 8); // little-endian host
    EXPECT_EQ(amount, -1234567890123LL);
    reg.CloseRegKey();
}

TEST_F(ZMPRegistryTest, ReadsReturnTheDefaultAndCreateNothing)
{
    TZMPRegistry reg(fileName);
    // Fresh profile: no file at all, and none after reading.
    EXPECT_TRUE(reg.ReadRegBoolean(QStringLiteral("Startup"), QStringLiteral("ShowTaskOneDay"), true));
    EXPECT_FALSE(QFile::exists(fileName));

    reg.WriteRegString(QStringLiteral("Boot"), QStringLiteral("Username"), QStringLiteral("anne"));
    // The later reads, the failed deletes and the rename of a missing value must leave the file
    // byte for byte as this snapshot.
    const QByteArray before = FileBytes();
    ASSERT_FALSE(before.isEmpty());

    const QString s = QStringLiteral("Startup"), boot = QStringLiteral("Boot");
    EXPECT_TRUE(reg.ReadRegBoolean(s, QStringLiteral("ShowTaskOneDay"), true));
    EXPECT_EQ(reg.ReadRegString(s, QStringLiteral("X"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(reg.ReadRegInteger(boot, QStringLiteral("Missing"), 7), 7);
    EXPECT_EQ(reg.ReadRegDateTime(s, QStringLiteral("X"), TDateTime(3.5)), TDateTime(3.5));
    EXPECT_EQ(reg.ReadRegCurrency(boot, QStringLiteral("X"), Currency(5)), Currency(5));
    EXPECT_EQ(reg.ReadRegFloat(s, QStringLiteral("X"), 2.5), 2.5);
    char buffer[4];
    EXPECT_EQ(reg.ReadRegBinaryData(s, QStringLiteral("X"), buffer, 4), 0);
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    EXPECT_EQ(reg.ReadRegBinaryStream(boot, QStringLiteral("X"), &stream), 0);
    EXPECT_EQ(stream.size(), 0);
    EXPECT_FALSE(reg.RegValueExists(s, QStringLiteral("X")));
    EXPECT_FALSE(reg.RegKeyExists(s));
    EXPECT_FALSE(reg.OpenRegKey(s, false));
    // The list starts out holding "kept". Enumerating a missing key must leave it alone, whereas
    // on an existing key the list is replaced, as shown further down.
    QStringList names{QStringLiteral("kept")};
    reg.GetRegKeyNames(s, names);
    reg.GetRegValueNames(s, names);
    EXPECT_EQ(names, QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(reg.DeleteRegValue(s, QStringLiteral("X")));
    reg.RenameRegValue(s, QStringLiteral("X"), QStringLiteral("Y"));
    EXPECT_FALSE(reg.DeleteRegTree(s));
    EXPECT_EQ(FileBytes(), before);

    // A write creates the section under the program key.
    reg.WriteRegBoolean(s, QStringLiteral("ShowTaskOneDay"), false);
    // KeyExists takes a full path from the store's root, while RegKeyExists takes a section below
    // the program key.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Software\\Zumpel\\Kavoro\\Startup")));
    EXPECT_FALSE(reg.ReadRegBoolean(s, QStringLiteral("ShowTaskOneDay"), true));
}

TEST_F(ZMPRegistryTest, WriteCreatesProgramKeyAndParents)
{
    TZMPRegistry reg(fileName);
    reg.WriteRegInteger(QStringLiteral("Criteria\\C01\\TfrmList"), QStringLiteral("Mode"), 3);
    for (const char* key : {"Software", "Software\\Zumpel", "Software\\Zumpel\\Kavoro", "Software\\Zumpel\\Kavoro\\Criteria",
                            "Software\\Zumpel\\Kavoro\\Criteria\\C01"})
        EXPECT_TRUE(reg.KeyExists(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(reg.CreateRegKey(QStringLiteral("Empty\\Child")));
    // A new object still finds the empty key, so keys without values are kept in the file.
    EXPECT_TRUE(TZMPRegistry(fileName).RegKeyExists(QStringLiteral("Empty\\Child")));
}

TEST_F(ZMPRegistryTest, ValueOfAnotherTypeRaises)
{
    TZMPRegistry reg(fileName);
    const QString sec = QStringLiteral("Default");
    reg.WriteRegString(sec, QStringLiteral("Text"), QStringLiteral("12"));
    reg.WriteRegInteger(sec, QStringLiteral("Number"), 12);
    const char four[4] = {1, 2, 3, 4};
    reg.WriteRegBinaryData(sec, QStringLiteral("Four"), four, 4);
    reg.WriteRegFloat(sec, QStringLiteral("Float"), 1.5);

    struct Case {
        const char* value;
        const char* reader;
        std::function<void()> read;
    };
    // Two bytes are too few for the 4-byte value, so that read must raise as well.
    char small[2];
    const std::vector<Case> cases = {
        {"Text", "integer", [&] { reg.ReadRegInteger(sec, QStringLiteral("Text"), 0); }},
        {"Text", "boolean", [&] { reg.ReadRegBoolean(sec, QStringLiteral("Text"), false); }},
        {"Text", "float", [&] { reg.ReadRegFloat(sec, QStringLiteral("Text"), 0); }},
        {"Text", "binary", [&] { reg.ReadRegBinaryData(sec, QStringLiteral("Text"), small, 2); }},
        {"Number", "string", [&] { reg.ReadRegString(sec, QStringLiteral("Number"), QString()); }},
        {"Number", "date-time", [&] { reg.ReadRegDateTime(sec, QStringLiteral("Number"), TDateTime()); }},
        {"Number", "currency", [&] { reg.ReadRegCurrency(sec, QStringLiteral("Number"), Currency()); }},
        {"Float", "integer", [&] { reg.ReadRegInteger(sec, QStringLiteral("Float"), 0); }},
        {"Float", "string", [&] { reg.ReadRegString(sec, QStringLiteral("Float"), QString()); }},
        {"Four (4 bytes)", "float", [&] { reg.ReadRegFloat(sec, QStringLiteral("Four"), 0); }},
        {"Four (4 bytes)", "date-time", [&] { reg.ReadRegDateTime(sec, QStringLiteral("Four"), TDateTime()); }},
        {"Four (4 bytes)", "2-byte buffer", [&] { reg.ReadRegBinaryData(sec, QStringLiteral("Four"), small, 2); }},
    };
    // Each mismatch between the stored type or size and the reader's expectation must raise, not
    // convert and not return the default.
    for (const Case& c : cases)
        EXPECT_THROW(c.read(), ERegistryException) << c.value << " read as " << c.reader;

    // The key was closed by every failed read: the next call works normally.
    EXPECT_TRUE(reg.CurrentPath().isEmpty());
    EXPECT_EQ(reg.ReadRegInteger(sec, QStringLiteral("Number"), 0), 12);
}

TEST_F(ZMPRegistryTest, EnumerateRenameAndDelete)
{
    TZMPRegistry reg(fileName);
    const QString sec = QStringLiteral("LastActions");
    reg.WriteRegString(sec, QStringLiteral("Action_0"), QStringLiteral("actAddresses"));
    reg.WriteRegString(sec, QStringLiteral("Action_1"), QStringLiteral("actMandates"));
    reg.WriteRegInteger(sec, QStringLiteral("Count"), 2);
    reg.CreateRegKey(sec + QStringLiteral("\\Sub"));

    QStringList names;
    reg.GetRegValueNames(sec, names);
    // Only the values of the section are listed. The subkey Sub is not among them.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Action_0"), QStringLiteral("Action_1"), QStringLiteral("Count")}));
    // An empty section name lists the keys directly under the program key.
    reg.GetRegKeyNames(QString(), names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("LastActions")}));
    reg.GetRegKeyNames(sec, names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Sub")}));

    // Renaming keeps type and data; it never overwrites another value.
    reg.RenameRegValue(sec, QStringLiteral("Count"), QStringLiteral("Total"));
    EXPECT_FALSE(reg.RegValueExists(sec, QStringLiteral("Count")));
    EXPECT_EQ(reg.ReadRegInteger(sec, QStringLiteral("Total"), 0), 2);
    // The new name differs from Action_1 only in case, so it counts as an existing value. Nothing
    // is renamed, and both values keep their data.
    reg.RenameRegValue(sec, QStringLiteral("Action_0"), QStringLiteral("action_1"));
    EXPECT_EQ(reg.ReadRegString(sec, QStringLiteral("Action_0"), QString()), QStringLiteral("actAddresses"));
    EXPECT_EQ(reg.ReadRegString(sec, QStringLiteral("Action_1"), QString()), QStringLiteral("actMandates"));

    // Deleting matches names regardless of case. The second attempt finds nothing and returns
    // false.
    EXPECT_TRUE(reg.DeleteRegValue(sec, QStringLiteral("action_0")));
    EXPECT_FALSE(reg.DeleteRegValue(sec, QStringLiteral("Action_0")));
    EXPECT_FALSE(reg.RegValueExists(sec, QStringLiteral("Action_0")));

    // A key with subkeys is not deleted by DeleteRegKey.
    EXPECT_FALSE(reg.DeleteRegKey(sec));
    EXPECT_TRUE(reg.RegValueExists(sec, QStringLiteral("Action_1")));
    EXPECT_TRUE(reg.DeleteRegKey(sec + QStringLiteral("\\Sub")));
    EXPECT_TRUE(reg.DeleteRegKey(sec));
    EXPECT_FALSE(reg.RegKeyExists(sec));
    EXPECT_FALSE(reg.DeleteRegKey(sec));
}

TEST_F(ZMPRegistryTest, DeleteRegTreeRemovesEveryCustomerAndWindow)
{
    TZMPRegistry reg(fileName);
    for (const char* key : {"Criteria\\C01\\TfrmInvoiceList", "Criteria\\C01\\TfrmTaskList", "Criteria\\C02\\TfrmInvoiceList",
                            "Criteria\\C02\\Deep\\Deeper"})
        reg.WriteRegString(QString::fromLatin1(key), QStringLiteral("From"), QStringLiteral("x"));
    reg.WriteRegInteger(QStringLiteral("Criteria"), QStringLiteral("Top"), 1);
    // CriteriaOther shares its first letters with Criteria but is a different key, so deleting the
    // tree must leave it.
    reg.WriteRegInteger(QStringLiteral("CriteriaOther"), QStringLiteral("Kept"), 1);
    reg.WriteRegInteger(QStringLiteral("WindowsSize"), QStringLiteral("TfrmA.Height"), 300);

    EXPECT_TRUE(reg.DeleteRegTree(QStringLiteral("Criteria")));
    EXPECT_FALSE(reg.RegKeyExists(QStringLiteral("Criteria")));
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("CriteriaOther"), QStringLiteral("Kept"), 0), 1);
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("WindowsSize"), QStringLiteral("TfrmA.Height"), 0), 300);
    // The tree is already gone, so a second delete reports false.
    EXPECT_FALSE(reg.DeleteRegTree(QStringLiteral("Criteria")));

    // A lone key (no subkeys) is deleted too.
    reg.CreateRegKey(QStringLiteral("Alone"));
    EXPECT_TRUE(reg.DeleteRegTree(QStringLiteral("Alone")));
    EXPECT_FALSE(reg.RegKeyExists(QStringLiteral("Alone")));
}

TEST_F(ZMPRegistryTest, BinaryStreams)
{
    TZMPRegistry reg(fileName);
    // Larger than one copy block, with every byte value.
    QByteArray big(1048576 + 1000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 256);

    QBuffer source;
    source.setData(big);
    source.open(QIODevice::ReadOnly);
    source.seek(500); // the whole stream is written, from its start
    reg.WriteRegBinaryStream(QStringLiteral("Components"), QStringLiteral("TfrmList.Layout"), &source);

    QBuffer target;
    target.open(QIODevice::ReadWrite);
    // The target already holds "head". The read appends after it and returns only the number of
    // bytes it read.
    target.write("head");
    EXPECT_EQ(reg.ReadRegBinaryStream(QStringLiteral("Components"), QStringLiteral("TfrmList.Layout"), &target),
              big.size());
    EXPECT_EQ(target.data(), QByteArray("head") + big);

    // The value read as a block must fit the buffer.
    std::vector<char> buffer(size_t(big.size()));
    // A buffer one byte short must raise rather than truncate.
    EXPECT_THROW(reg.ReadRegBinaryData(QStringLiteral("Components"), QStringLiteral("TfrmList.Layout"), buffer.data(),
                                       int(big.size()) - 1),
                 ERegistryException);
    EXPECT_EQ(reg.ReadRegBinaryData(QStringLiteral("Components"), QStringLiteral("TfrmList.Layout"), buffer.data(),
                                    int(big.size())),
              big.size());
    EXPECT_EQ(QByteArray(buffer.data(), qsizetype(buffer.size())), big);
}

TEST_F(ZMPRegistryTest, DamagedFileRaisesAndIsNeverOverwritten)
{
    // Each file has one defect in turn: a line without '=', an unclosed section bracket, a
    // non-numeric dword, a qword entry, three hex digits, and a lone percent sign.
    const std::vector<QByteArray> damaged = {
        "[Software\\Zumpel\\Kavoro\\Boot]\nUsername=sz:anne\nno equals sign here\n",
        "[Software\\Zumpel\\Kavoro\\Boot\nUsername=sz:anne\n",
        "[Software\\Zumpel\\Kavoro\\Boot]\nAutoConnect=dword:xyz\n",
        "[Software\\Zumpel\\Kavoro\\Boot]\nAutoConnect=qword:1\n",
        "[Software\\Zumpel\\Kavoro\\Boot]\nBlob=hex:abc\n",
        "[Software\\Zumpel\\Kavoro\\Boot]\nUsername=sz:50%\n",
    };
    for (const QByteArray& content : damaged) {
        WriteFile(content);
        TZMPRegistry reg(fileName);
        EXPECT_THROW(reg.ReadRegString(QStringLiteral("Boot"), QStringLiteral("Username"), QString()), ERegistryException)
            << content.constData();
        // A write after a failed parse also raises, and the file stays exactly as it was, so the
        // damaged content is not overwritten.
        EXPECT_THROW(reg.WriteRegString(QStringLiteral("Boot"), QStringLiteral("Username"), QStringLiteral("bob")),
                     ERegistryException)
            << content.constData();
        EXPECT_EQ(FileBytes(), content);
    }
    // Comments, blank lines and CR LF line ends are read.
    WriteFile("; note\r\n\r\n# other\r\n[Software\\Zumpel\\Kavoro\\Boot]\r\nUsername=sz:anne\r\n");
    EXPECT_EQ(TZMPRegistry(fileName).ReadRegString(QStringLiteral("Boot"), QStringLiteral("Username"), QString()),
              QStringLiteral("anne"));
}

TEST_F(ZMPRegistryTest, WritesLeaveOnlyTheSettingsFile)
{
    TZMPRegistry reg(fileName);
    for (int i = 0; i < 5; ++i)
        reg.WriteRegInteger(QStringLiteral("Default"), QStringLiteral("N%1").arg(i), i);
    // Only the settings file remains after five writes, and no helper files are left in its
    // directory.
    const QStringList entries = QDir(QFileInfo(fileName).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(entries, QStringList{QStringLiteral("registry.ini")});

    // A settings path that cannot be created raises; nothing is written elsewhere.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TZMPRegistry blocked(blocker + QStringLiteral("/registry.ini"));
    EXPECT_THROW(blocked.WriteRegInteger(QStringLiteral("Default"), QStringLiteral("N"), 1), ERegistryException);
    // The default -1 comes back, so the failed write stored nothing in memory either.
    EXPECT_EQ(blocked.ReadRegInteger(QStringLiteral("Default"), QStringLiteral("N"), -1), -1);
}

// Two programs of the same user writing at once (here two threads with a store
// object each) never lose each other's values.
TEST_F(ZMPRegistryTest, ConcurrentWritersLoseNothing)
{
    // Each thread writes 25 values with its own prefix. A final count of 50 means no write from
    // either thread was lost.
    constexpr int PerWriter = 25;
    auto writer = [this](const QString& prefix) {
        TZMPRegistry reg(fileName);
        for (int i = 0; i < PerWriter; ++i)
            reg.WriteRegInteger(QStringLiteral("LastActions"), prefix + QString::number(i), i);
    };
    std::thread a(writer, QStringLiteral("A_"));
    std::thread b(writer, QStringLiteral("B_"));
    a.join();
    b.join();
    QStringList names;
    TZMPRegistry(fileName).GetRegValueNames(QStringLiteral("LastActions"), names);
    EXPECT_EQ(names.size(), 2 * PerWriter);
}

TEST_F(ZMPRegistryTest, ReadOnlyKeyRefusesWrites)
{
    // The base class takes full key paths and adds no program root key.
    TRegistry reg(fileName);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize\\"), true));
    reg.WriteInteger(QStringLiteral("AppsUseLightTheme"), 0);
    reg.CloseKey();
    // Opened without the trailing backslash this time, yet it finds the same key written above.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize")));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("AppsUseLightTheme")), 0);
    EXPECT_THROW(reg.WriteInteger(QStringLiteral("AppsUseLightTheme"), 1), ERegistryException);
    // A missing value read through the base class raises, whereas the ReadReg helpers return the
    // caller's default.
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Missing")), ERegistryException);
    reg.CloseKey();
    // Opening a missing key read-only returns false and creates nothing.
    EXPECT_FALSE(reg.OpenKeyReadOnly(QStringLiteral("Software\\Nobody")));
}

} // namespace
