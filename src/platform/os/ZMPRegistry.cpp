/*
 * Keeps registry-style settings, keys with subkeys and typed values, in a text file of INI-like
 * sections and offers a key-oriented API over it. Every read loads and parses the whole file
 * again. Every write takes a lock file, reloads, changes the tree and saves it through a temporary
 * file, so no tree is held between calls. TRegistry keeps only the file name and the path of the
 * open key. TZMPRegistry prefixes sections with a program root key, wraps each access in
 * OpenRegKey and CloseRegKey, and also stores window placement and size records of forms.
 */
#include "platform/os/ZMPRegistry.h"
#include "platform/core/ZMPCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// In-memory tree of the settings file
// ---------------------------------------------------------------------------

struct RegValue {
    // Only the member that matches type carries meaning. Serialize writes every type other than
    // string and integer as hex bytes.
    QString name;
    TRegDataType type = TRegDataType::rdUnknown;
    QString text;      // rdString
    int32_t number = 0; // rdInteger
    QByteArray bytes;  // rdBinary
};

struct RegKey {
    QString name;
    std::vector<RegValue> values;
    std::vector<std::unique_ptr<RegKey>> subKeys;

    // Names compare without regard to case, and the first match wins.
    RegKey* Child(const QString& n) const
    {
        for (const auto& k : subKeys)
            if (k->name.compare(n, Qt::CaseInsensitive) == 0)
                return k.get();
        return nullptr;
    }
    RegKey* ChildOrNew(const QString& n)
    {
        if (RegKey* k = Child(n))
            return k;
        // New keys are appended, so subkeys keep their creation order in the file and in
        // GetKeyNames.
        subKeys.push_back(std::make_unique<RegKey>());
        subKeys.back()->name = n;
        return subKeys.back().get();
    }
    int ValueIndex(const QString& n) const
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].name.compare(n, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }
    const RegValue* Value(const QString& n) const
    {
        const int i = ValueIndex(n);
        return i < 0 ? nullptr : &values[size_t(i)];
    }
    // Replacing a value keeps its place in the list, so rewriting it does not reorder the file.
    void SetValue(RegValue v)
    {
        const int i = ValueIndex(v.name);
        if (i < 0) {
            values.push_back(std::move(v));
        } else {
            v.name = values[size_t(i)].name; // keeps the case it was created with
            values[size_t(i)] = std::move(v);
        }
    }
};

QStringList SplitPath(const QString& path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString JoinPath(const QStringList& parts)
{
    return parts.join(QLatin1Char('\\'));
}

RegKey* FindKey(const RegKey& root, const QString& path)
{
    // The const_cast lets read-only lookups and the changing callers, which hold a TChange tree,
    // share one walk.
    auto* k = const_cast<RegKey*>(&root);
    for (const QString& part : SplitPath(path)) {
        k = k->Child(part);
        if (!k)
            return nullptr;
    }
    return k;
}

// Creates each missing level. Existing levels keep their spelling because ChildOrNew matches
// without regard to case.
RegKey* FindOrCreateKey(RegKey& root, const QString& path)
{
    RegKey* k = &root;
    for (const QString& part : SplitPath(path))
        k = k->ChildOrNew(part);
    return k;
}

// ---------------------------------------------------------------------------
// File format
// ---------------------------------------------------------------------------

// Names are written with "%XX" for the characters that carry meaning in the file
// ("%", "=", "[", "]", "\", ";", "#"), control characters and outer spaces.
QString EscapeName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const ushort u = c.unicode();
        // Only outer spaces are escaped, because Parse trims names; inner spaces are kept as they
        // are. Example: " a=b" becomes "%20a%3Db".
        const bool outerSpace = u == ' ' && (i == 0 || i == name.size() - 1);
        if (u < 0x20 || u == 0x7f || outerSpace || u == '%' || u == '=' || u == '[' || u == ']' || u == '\\'
            || u == ';' || u == '#')
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// Strings: "%" and control characters as "%XX" (so that a value stays on its line).
QString EscapeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Unlike names, texts keep "=", "[" and ";" as they are. Parse splits only at the first
        // "=", and the text after "sz:" is not trimmed, so outer spaces survive too.
        if (u < 0x20 || u == 0x7f || u == '%')
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

bool Unescape(const QString& in, QString& out)
{
    // Text without "%" needs no decoding.
    if (!in.contains(QLatin1Char('%'))) {
        out = in;
        return true;
    }
    // Decoding works on UTF-8 bytes, so each %XX gives one byte and the whole result is decoded as
    // UTF-8 again.
    const QByteArray utf8 = in.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '%') {
            bytes += utf8.at(i);
            continue;
        }
        // A "%" needs two more characters: for "ab%4", i + 2 equals the size and the text is
        // refused.
        if (i + 2 >= utf8.size())
            return false;
        bool ok = false;
        const int v = utf8.mid(i + 1, 2).toInt(&ok, 16);
        // toInt on its own would accept a sign such as in "%+1", so both characters are also
        // checked as hex digits.
        if (!ok || !std::isxdigit(static_cast<unsigned char>(utf8.at(i + 1)))
            || !std::isxdigit(static_cast<unsigned char>(utf8.at(i + 2))))
            return false;
        bytes += char(v);
        i += 2;
    }
    out = QString::fromUtf8(bytes);
    return true;
}

// Line numbers are 1-based; callers pass n + 1.
[[noreturn]] void RaiseBadFile(const QString& fileName, int line, const QString& why)
{
    throw ERegistryException(QStringLiteral("The settings file '%1' cannot be read: line %2: %3")
                                 .arg(QDir::toNativeSeparators(fileName))
                                 .arg(line)
                                 .arg(why));
}

// The root, with an empty path, gets no section header, so its values come first in the file.
// Every other key gets "[A\B]" with its full escaped path, then its values and a blank line, and
// its subkeys follow depth first. A key with no values still gets its header, so empty keys
// survive a save.
void Serialize(const RegKey& key, const QStringList& path, QByteArray& out)
{
    if (!path.isEmpty()) {
        QStringList escaped;
        for (const QString& p : path)
            escaped << EscapeName(p);
        out += '[' + JoinPath(escaped).toUtf8() + "]\n";
    }
    for (const RegValue& v : key.values) {
        out += EscapeName(v.name).toUtf8();
        out += '=';
        switch (v.type) {
        case TRegDataType::rdString:
            out += "sz:" + EscapeText(v.text).toUtf8();
            break;
        case TRegDataType::rdInteger:
            // Written as the unsigned 32-bit pattern in 8 hex digits. For example, -1 becomes
            // ffffffff and is read back through uint32_t as -1.
            out += "dword:" + QByteArray::number(uint32_t(v.number), 16).rightJustified(8, '0');
            break;
        default:
            // Types other than string and integer, rdUnknown among them, are stored as binary.
            out += "hex:" + v.bytes.toHex();
            break;
        }
        out += '\n';
    }
    if (!path.isEmpty())
        out += '\n';
    for (const auto& sub : key.subKeys)
        Serialize(*sub, path + QStringList{sub->name}, out);
}

void Parse(const QString& fileName, const QByteArray& data, RegKey& root)
{
    RegKey* current = &root;
    // A trailing CR is removed below, so files with CRLF line ends read the same.
    const QList<QByteArray> lines = data.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        QByteArray raw = lines.at(n);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        const QString trimmed = line.trimmed();
        // Blank lines and lines starting with ";" or "#" are comments; the first line that Save
        // writes is one of them.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')))
                RaiseBadFile(fileName, n + 1, QStringLiteral("a section header lacks its closing \"]\""));
            // Section paths are absolute. Each header starts again from the root and creates
            // missing keys, so sections may come in any order or repeat, and the values of a
            // repeated section merge into one key.
            current = &root;
            for (const QString& part : SplitPath(trimmed.mid(1, trimmed.size() - 2))) {
                QString name;
                // Each part is trimmed before it is unescaped, which is why EscapeName escapes
                // outer spaces.
                if (!Unescape(part.trimmed(), name) || name.isEmpty())
                    RaiseBadFile(fileName, n + 1, QStringLiteral("invalid key name"));
                current = current->ChildOrNew(name);
            }
            continue;
        }
        // The first "=" separates name from data. Names always escape "=", so that character
        // cannot belong to the name.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            RaiseBadFile(fileName, n + 1, QStringLiteral("a value line lacks \"=\""));
        RegValue v;
        if (!Unescape(line.left(eq).trimmed(), v.name))
            RaiseBadFile(fileName, n + 1, QStringLiteral("invalid value name"));
        const QString data = line.mid(eq + 1);
        if (data.startsWith(QLatin1String("sz:"))) {
            v.type = TRegDataType::rdString;
            if (!Unescape(data.mid(3), v.text))
                RaiseBadFile(fileName, n + 1, QStringLiteral("invalid escape in a text"));
        } else if (data.startsWith(QLatin1String("dword:"))) {
            v.type = TRegDataType::rdInteger;
            const QString digits = data.mid(6).trimmed();
            bool ok = false;
            const uint32_t u = digits.toUInt(&ok, 16);
            // At most 8 hex digits are accepted, which matches what Serialize writes.
            if (!ok || digits.isEmpty() || digits.size() > 8)
                RaiseBadFile(fileName, n + 1, QStringLiteral("invalid integer"));
            v.number = int32_t(u);
        } else if (data.startsWith(QLatin1String("hex:"))) {
            v.type = TRegDataType::rdBinary;
            const QByteArray hex = data.mid(4).trimmed().toLatin1();
            // An odd count or a non-hex character is refused, because fromHex would silently skip
            // it.
            if (hex.size() % 2 != 0)
                RaiseBadFile(fileName, n + 1, QStringLiteral("invalid binary data"));
            for (const char c : hex)
                if (!std::isxdigit(static_cast<unsigned char>(c)))
                    RaiseBadFile(fileName, n + 1, QStringLiteral("invalid binary data"));
            v.bytes = QByteArray::fromHex(hex);
        } else {
            RaiseBadFile(fileName, n + 1, QStringLiteral("unknown value type"));
        }
        // A value name that repeats in the file replaces its earlier occurrence.
        current->SetValue(std::move(v));
    }
}

std::unique_ptr<RegKey> Load(const QString& fileName)
{
    auto root = std::make_unique<RegKey>();
    QFile f(fileName);
    // A missing file reads as an empty tree, so a user without settings gets no error.
    if (!f.exists())
        return root;
    if (!f.open(QIODevice::ReadOnly))
        throw ERegistryException(QStringLiteral("The settings file '%1' cannot be opened: %2")
                                     .arg(QDir::toNativeSeparators(fileName), f.errorString()));
    Parse(fileName, f.readAll(), *root);
    return root;
}

// Written to a temporary file in the same folder, then renamed over the old file:
// a failure at any point leaves the previous file whole.
void Save(const QString& fileName, const RegKey& root)
{
    QByteArray out;
    out += "; Kavoro settings of the current user\n";
    // The first line starts with ";", so Parse reads it back as a comment.
    Serialize(root, {}, out);
    const QString dir = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(dir))
        throw ERegistryException(QStringLiteral("The settings folder '%1' cannot be created")
                                     .arg(QDir::toNativeSeparators(dir)));
    QSaveFile f(fileName);
    // QSaveFile writes a temporary file and renames it over the target only in commit(); on
    // failure the temporary file is discarded.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw ERegistryException(QStringLiteral("The settings file '%1' cannot be written: %2")
                                     .arg(QDir::toNativeSeparators(fileName), f.errorString()));
}

// One change of the file: taken under a lock file, so that two programs of the
// same user writing at once never lose each other's values, read, changed by the
// caller, and saved by Commit.
struct TChange {
    // Members are built in declaration order: the lock path derives from fileName, and root is
    // loaded in the body only once the lock is held.
    explicit TChange(const QString& fileName) : fileName(fileName), lock(fileName + QStringLiteral(".lock"))
    {
        const QString dir = QFileInfo(fileName).absolutePath();
        if (!QDir().mkpath(dir))
            throw ERegistryException(QStringLiteral("The settings folder '%1' cannot be created")
                                         .arg(QDir::toNativeSeparators(dir)));
        // lock() waits until the lock file is free, so a second writer waits here until the first
        // TChange is destroyed.
        if (!lock.lock())
            throw ERegistryException(QStringLiteral("The settings file '%1' cannot be locked")
                                         .arg(QDir::toNativeSeparators(fileName)));
        root = Load(fileName);
    }
    // Must be called for the change to be kept. A TChange destroyed without Commit, for example
    // after an exception, releases the lock and leaves the file as it was.
    void Commit() { Save(fileName, *root); }

    QString fileName;
    QLockFile lock;
    std::unique_ptr<RegKey> root;
};

[[noreturn]] void RaiseReadError(const QString& name)
{
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

[[noreturn]] void RaiseGetDataFailed(const QString& name)
{
    throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
}

// Always copies exactly 8 bytes from p.
QByteArray Bytes8(const void* p)
{
    return QByteArray(static_cast<const char*>(p), 8);
}

// Little-endian 8-byte copies of doubles and 64-bit integers.
template <class T>
QByteArray ToLE(T value)
{
    // Bytes are written lowest first whatever the machine's byte order, so the stored value does
    // not depend on the machine.
    static_assert(sizeof(T) == 8);
    unsigned char b[8];
    uint64_t u;
    std::memcpy(&u, &value, 8);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(u >> (8 * i));
    return Bytes8(b);
}

template <class T>
T FromLE(const QByteArray& bytes)
{
    // Reads the first 8 bytes; Binary8 makes sure there are exactly 8.
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= uint64_t(static_cast<unsigned char>(bytes.at(i))) << (8 * i);
    T value;
    std::memcpy(&value, &u, 8);
    return value;
}

void PutLE32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xff);
}

// offset + 3 must lie inside in; FromBytes checks the record size before calling.
uint32_t GetLE32(const QByteArray& in, int offset)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(static_cast<unsigned char>(in.at(offset + i))) << (8 * i);
    return v;
}

// Sections under the program root that hold the placement and the size of each form class.
constexpr const char* WindowsState = "WindowsState";
constexpr const char* WindowsSize = "WindowsSize";

} // namespace

// ---------------------------------------------------------------------------
// TRegistry
// ---------------------------------------------------------------------------

struct TRegistry::Impl {
    // The open key's value, or a raise when the key vanished since it was opened.
    static const RegValue* Value(const TRegistry& r, const RegKey& root, const QString& name)
    {
        // Looks the open key up again in the freshly loaded tree. A key removed since OpenKey
        // gives null, the same as a missing value.
        const RegKey* k = FindKey(root, r.FCurrentPath);
        return k ? k->Value(name) : nullptr;
    }

    static const RegValue& Existing(const TRegistry& r, const RegKey& root, const QString& name)
    {
        // A missing value raises "Failed to get data"; checking the type is left to the caller.
        const RegValue* v = Value(r, root, name);
        if (!v)
            RaiseGetDataFailed(name);
        return *v;
    }

    static void Put(TRegistry& r, RegValue v)
    {
        // Refused before locking, so writing to a read-only key never touches the file.
        if (r.FReadOnly)
            throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(v.name));
        TChange change(r.FFileName);
        auto& root = change.root;
        // The open key is looked up again under the lock. If it has gone from the file, the write
        // is refused instead of recreating the key.
        RegKey* k = FindKey(*root, r.FCurrentPath);
        if (!k)
            throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(v.name));
        k->SetValue(std::move(v));
        change.Commit();
    }

    // Floats, date-times and currency are all stored as 8 binary bytes. Any other type or size
    // raises the data-type error.
    static QByteArray Binary8(const TRegistry& r, const QString& name)
    {
        auto root = Load(r.FFileName);
        const RegValue& v = Existing(r, *root, name);
        if (v.type != TRegDataType::rdBinary || v.bytes.size() != 8)
            RaiseReadError(name);
        return v.bytes;
    }
};

TRegistry::TRegistry(QString fileName) : FFileName(std::move(fileName)) {}

TRegistry::~TRegistry() = default;

QString TRegistry::DefaultFileName()
{
    // A fixed file under the user's generic configuration folder; it is created on the first
    // write.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Zumpel/registry.ini");
}

void TRegistry::SetFileName(const QString& fileName)
{
    // Closing first keeps the open path from pointing into a different file.
    CloseKey();
    FFileName = fileName;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    // Any key open before is closed even if opening fails, so a false result leaves no key open.
    CloseKey();
    if (!KeyExists(key)) {
        if (!canCreate)
            return false;
        // The key is created under the lock only when the check found it missing. A key created
        // elsewhere in between is simply found again by FindOrCreateKey.
        TChange change(FFileName);
        FindOrCreateKey(*change.root, key);
        change.Commit();
    }
    FCurrentPath = JoinPath(SplitPath(key));
    FCurrentOpen = true;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key)
{
    if (!OpenKey(key, false))
        return false;
    // Set after OpenKey, because OpenKey's own CloseKey clears the flag.
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    FCurrentPath.clear();
    FCurrentOpen = false;
    FReadOnly = false;
}

bool TRegistry::KeyExists(const QString& key) const
{
    // Loads the file again. An absent file has only the root, so only a path with no parts exists
    // then.
    auto root = Load(FFileName);
    return FindKey(*root, key) != nullptr;
}

bool TRegistry::CreateKey(const QString& key)
{
    TChange change(FFileName);
    auto& root = change.root;
    // Returns true both when the key existed and when it was made; the file is rewritten only in
    // the second case.
    if (FindKey(*root, key))
        return true;
    FindOrCreateKey(*root, key);
    change.Commit();
    return true;
}

bool TRegistry::DeleteKey(const QString& key)
{
    const QStringList parts = SplitPath(key);
    if (parts.isEmpty())
        return false; // the root is never deleted
    TChange change(FFileName);
    auto& root = change.root;
    RegKey* parent = FindKey(*root, JoinPath(parts.mid(0, parts.size() - 1)));
    RegKey* k = parent ? parent->Child(parts.last()) : nullptr;
    // Only keys without subkeys are deleted; DeleteRegTree empties a key first. Values do not stop
    // a deletion.
    if (!k || !k->subKeys.empty())
        return false;
    for (auto it = parent->subKeys.begin(); it != parent->subKeys.end(); ++it) {
        if (it->get() == k) {
            // Erasing the owning pointer frees the key together with its values.
            parent->subKeys.erase(it);
            break;
        }
    }
    change.Commit();
    return true;
}

bool TRegistry::HasSubKeys() const
{
    auto root = Load(FFileName);
    const RegKey* k = FindKey(*root, FCurrentPath);
    return k && !k->subKeys.empty();
}

void TRegistry::GetKeyNames(QStringList& strings) const
{
    // Cleared first, so a missing open key leaves the list empty.
    strings.clear();
    auto root = Load(FFileName);
    if (const RegKey* k = FindKey(*root, FCurrentPath))
        for (const auto& sub : k->subKeys)
            strings << sub->name;
}

void TRegistry::GetValueNames(QStringList& strings) const
{
    // Cleared first, so a missing open key leaves the list empty.
    strings.clear();
    auto root = Load(FFileName);
    if (const RegKey* k = FindKey(*root, FCurrentPath))
        for (const RegValue& v : k->values)
            strings << v.name;
}

bool TRegistry::ValueExists(const QString& name) const
{
    auto root = Load(FFileName);
    return Impl::Value(*this, *root, name) != nullptr;
}

bool TRegistry::DeleteValue(const QString& name)
{
    // A read-only key gives false here instead of raising as the write methods do.
    if (FReadOnly)
        return false;
    TChange change(FFileName);
    auto& root = change.root;
    RegKey* k = FindKey(*root, FCurrentPath);
    const int i = k ? k->ValueIndex(name) : -1;
    if (i < 0)
        return false;
    k->values.erase(k->values.begin() + i);
    change.Commit();
    return true;
}

void TRegistry::RenameValue(const QString& oldName, const QString& newName)
{
    if (FReadOnly)
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(newName));
    TChange change(FFileName);
    auto& root = change.root;
    RegKey* k = FindKey(*root, FCurrentPath);
    if (!k)
        return;
    // A missing key or value is ignored, with nothing raised or saved.
    const int i = k->ValueIndex(oldName);
    if (i < 0)
        return;
    const int j = k->ValueIndex(newName);
    // A new name that differs only in case finds the same value (j == i), so just its spelling
    // changes.
    if (j >= 0 && j != i)
        return; // never overwrite another value
    k->values[size_t(i)].name = newName;
    change.Commit();
}

bool TRegistry::GetDataInfo(const QString& name, TRegDataInfo& info) const
{
    auto root = Load(FFileName);
    const RegValue* v = Impl::Value(*this, *root, name);
    if (!v) {
        info = TRegDataInfo{};
        return false;
    }
    info.RegData = v->type;
    switch (v->type) {
    case TRegDataType::rdString:
        // A string counts 2 bytes per UTF-16 code unit plus 2 for a terminator, so "abc" gives 8.
        // An integer counts 4, and binary data its byte count.
        info.DataSize = int((v->text.size() + 1) * 2);
        break;
    case TRegDataType::rdInteger:
        info.DataSize = 4;
        break;
    default:
        info.DataSize = int(v->bytes.size());
        break;
    }
    return true;
}

int TRegistry::GetDataSize(const QString& name) const
{
    TRegDataInfo info;
    // -1 marks a missing value.
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const QString& name) const
{
    TRegDataInfo info;
    // For a missing value, the type of a default-constructed TRegDataInfo is returned.
    GetDataInfo(name, info);
    return info.RegData;
}

QString TRegistry::ReadString(const QString& name) const
{
    auto root = Load(FFileName);
    const RegValue& v = Impl::Existing(*this, *root, name);
    if (v.type != TRegDataType::rdString)
        RaiseReadError(name);
    return v.text;
}

int TRegistry::ReadInteger(const QString& name) const
{
    auto root = Load(FFileName);
    const RegValue& v = Impl::Existing(*this, *root, name);
    if (v.type != TRegDataType::rdInteger)
        RaiseReadError(name);
    return v.number;
}

bool TRegistry::ReadBool(const QString& name) const
{
    // Any nonzero integer reads as true. A value stored in another type raises instead of being
    // converted.
    return ReadInteger(name) != 0;
}

double TRegistry::ReadFloat(const QString& name) const
{
    // The 8 bytes hold the double's bit pattern, low byte first.
    return FromLE<double>(Impl::Binary8(*this, name));
}

TDateTime TRegistry::ReadDateTime(const QString& name) const
{
    // Stored exactly like a float of the TDateTime's value, so each can be read as the other.
    return TDateTime(FromLE<double>(Impl::Binary8(*this, name)));
}

Currency TRegistry::ReadCurrency(const QString& name) const
{
    // The raw 64-bit value is kept, so nothing is rounded through a double.
    return Currency::FromRaw(FromLE<int64_t>(Impl::Binary8(*this, name)));
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) const
{
    const QByteArray bytes = ReadBinary(name);
    // A value larger than the buffer raises without copying anything; a null buffer is allowed
    // only for an empty value. Example: 10 stored bytes with bufSize 8 raise.
    if (bytes.size() > bufSize || (bytes.size() > 0 && !buffer))
        RaiseGetDataFailed(name);
    if (!bytes.isEmpty())
        std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    return int(bytes.size());
}

QByteArray TRegistry::ReadBinary(const QString& name) const
{
    auto root = Load(FFileName);
    const RegValue& v = Impl::Existing(*this, *root, name);
    if (v.type != TRegDataType::rdBinary)
        RaiseReadError(name);
    return v.bytes;
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    RegValue v;
    v.name = name;
    v.type = TRegDataType::rdString;
    v.text = value;
    Impl::Put(*this, std::move(v));
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    RegValue v;
    v.name = name;
    v.type = TRegDataType::rdInteger;
    v.number = value;
    Impl::Put(*this, std::move(v));
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const QString& name, double value)
{
    // Stored as binary bytes rather than text, so the value reads back bit for bit.
    const QByteArray b = ToLE(value);
    WriteBinaryData(name, b.constData(), int(b.size()));
}

void TRegistry::WriteDateTime(const QString& name, TDateTime value)
{
    WriteFloat(name, value.Value());
}

void TRegistry::WriteCurrency(const QString& name, Currency value)
{
    const QByteArray b = ToLE(value.Raw());
    WriteBinaryData(name, b.constData(), int(b.size()));
}

void TRegistry::WriteBinaryData(const QString& name, const void* buffer, int bufSize)
{
    // A negative size, or a null buffer with bytes to copy, is refused before the file is touched.
    if (bufSize < 0 || (bufSize > 0 && !buffer))
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
    RegValue v;
    v.name = name;
    v.type = TRegDataType::rdBinary;
    v.bytes = QByteArray(static_cast<const char*>(buffer), bufSize);
    Impl::Put(*this, std::move(v));
}

// ---------------------------------------------------------------------------
// Window placement
// ---------------------------------------------------------------------------

void TWindowPlacement::SetNormalRect(const QRect& r)
{
    normalLeft = r.left();
    normalTop = r.top();
    // Right and bottom are exclusive: a rect 100 wide at left 10 gives right 110, where
    // QRect::right() would give 109.
    normalRight = r.left() + r.width();
    normalBottom = r.top() + r.height();
}

QByteArray TWindowPlacement::ToBytes() const
{
    QByteArray out;
    out.reserve(RecordSize);
    // 11 fields of 4 bytes each, 44 bytes in all, in the order that FromBytes reads back at
    // offsets 0 to 40.
    for (uint32_t v : {length, flags, showCmd, uint32_t(minPositionX), uint32_t(minPositionY), uint32_t(maxPositionX),
                       uint32_t(maxPositionY), uint32_t(normalLeft), uint32_t(normalTop), uint32_t(normalRight),
                       uint32_t(normalBottom)})
        PutLE32(out, v);
    return out;
}

bool TWindowPlacement::FromBytes(const QByteArray& bytes, TWindowPlacement& out)
{
    if (bytes.size() != RecordSize)
        return false;
    out.length = GetLE32(bytes, 0);
    out.flags = GetLE32(bytes, 4);
    out.showCmd = GetLE32(bytes, 8);
    out.minPositionX = int32_t(GetLE32(bytes, 12));
    out.minPositionY = int32_t(GetLE32(bytes, 16));
    out.maxPositionX = int32_t(GetLE32(bytes, 20));
    out.maxPositionY = int32_t(GetLE32(bytes, 24));
    out.normalLeft = int32_t(GetLE32(bytes, 28));
    out.normalTop = int32_t(GetLE32(bytes, 32));
    out.normalRight = int32_t(GetLE32(bytes, 36));
    out.normalBottom = int32_t(GetLE32(bytes, 40));
    return true;
}

TWindowPlacement GetWindowPlacement(const QWidget* form)
{
    TWindowPlacement p;
    const Qt::WindowStates st = form->windowState();
    QRect normal = form->geometry();
    // For a minimised, maximised or full-screen window geometry() is not the restored size, so
    // normalGeometry is used when Qt has a valid one.
    if (st & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect ng = form->normalGeometry();
        if (ng.isValid())
            normal = ng;
    }
    // A window both minimised and maximised is recorded as minimised with the flag to restore
    // maximised. Full screen alone leaves showCmd at its default.
    if (st & Qt::WindowMinimized) {
        p.showCmd = TWindowPlacement::SW_SHOWMINIMIZED;
        if (st & Qt::WindowMaximized)
            p.flags = TWindowPlacement::WPF_RESTORETOMAXIMIZED;
    } else if (st & Qt::WindowMaximized) {
        p.showCmd = TWindowPlacement::SW_SHOWMAXIMIZED;
    }
    p.SetNormalRect(normal);
    return p;
}

void SetWindowPlacement(QWidget* form, const TWindowPlacement& placement)
{
    Qt::WindowStates target = Qt::WindowNoState;
    switch (placement.showCmd) {
    case TWindowPlacement::SW_SHOWMAXIMIZED:
        target = Qt::WindowMaximized;
        break;
    case TWindowPlacement::SW_SHOWMINIMIZED:
    case 6: // minimise
    case 7: // shown minimised, not active
        target = Qt::WindowMinimized;
        if (placement.flags & TWindowPlacement::WPF_RESTORETOMAXIMIZED)
            target |= Qt::WindowMaximized;
        break;
    default:
        break;
    }
    const Qt::WindowStates current = form->windowState();
    const Qt::WindowStates sizeStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    // Size states are cleared first so that the stored rectangle applies to the normal window, and
    // the wanted state is set again afterwards.
    if (current & sizeStates)
        form->setWindowState(current & ~sizeStates);
    const QRect r = placement.NormalRect();
    // An empty or zero-sized rectangle keeps the current geometry.
    if (r.width() > 0 && r.height() > 0)
        form->setGeometry(r);
    if (target != Qt::WindowNoState)
        form->setWindowState((form->windowState() & ~sizeStates) | target);
}

int FormPixelsPerInch(const QWidget* form)
{
    // A null form, or one that reports no DPI, counts as 96 dots per inch.
    const int dpi = form ? form->logicalDpiY() : 0;
    return dpi > 0 ? dpi : 96;
}

// ---------------------------------------------------------------------------
// TZMPRegistry
// ---------------------------------------------------------------------------

TZMPRegistry::TZMPRegistry(QString fileName, QString programRootKey)
    : TRegistry(std::move(fileName)), FProgramRootKey(std::move(programRootKey))
{
}

QString TZMPRegistry::DefaultProgramRootKey()
{
    // The product name of the program file's version information.
    QString product = QStringLiteral("Kavoro");
    if (product.isEmpty())
        product = QCoreApplication::applicationName();
    // Ends with a backslash. Path adds another one, which SplitPath later drops as an empty part.
    return QStringLiteral("Software\\Zumpel\\") + product + QLatin1Char('\\');
}

QString TZMPRegistry::Path(const QString& section) const
{
    // With root "Software\P\" and section "Grid" this gives "Software\P\\Grid", which names the
    // key Software\P\Grid.
    return FProgramRootKey + QLatin1Char('\\') + section;
}

bool TZMPRegistry::OpenRegKey(const QString& section, bool canCreate)
{
    return OpenKey(Path(section), canCreate);
}

void TZMPRegistry::CloseRegKey()
{
    CloseKey();
}

bool TZMPRegistry::CreateRegKey(const QString& section)
{
    return CreateKey(Path(section));
}

bool TZMPRegistry::RegKeyExists(const QString& section)
{
    return KeyExists(Path(section));
}

bool TZMPRegistry::DeleteRegKey(const QString& section)
{
    return DeleteKey(Path(section));
}

bool TZMPRegistry::DeleteRegTree(const QString& section)
{
    // Works depth first. Subkey names are read with the key open, the key is closed because each
    // recursive call opens its own section, and the emptied key is deleted last.
    if (!OpenRegKey(section, false))
        return false;
    QStringList names;
    GetKeyNames(names);
    CloseRegKey();
    bool result = true;
    for (const QString& name : names)
        result = DeleteRegTree(section + QLatin1Char('\\') + name);
    // The section itself is deleted only while result is still true after the children.
    if (result)
        result = DeleteRegKey(section);
    return result;
}

void TZMPRegistry::GetRegKeyNames(const QString& section, QStringList& strings)
{
    // When the section is missing, strings is left as it was.
    if (!OpenRegKey(section, false))
        return;
    GetKeyNames(strings);
    CloseRegKey();
}

void TZMPRegistry::GetRegValueNames(const QString& section, QStringList& strings)
{
    if (!OpenRegKey(section, false))
        return;
    GetValueNames(strings);
    CloseRegKey();
}

bool TZMPRegistry::RegValueExists(const QString& section, const QString& name)
{
    if (!OpenRegKey(section, false))
        return false;
    const bool result = ValueExists(name);
    CloseRegKey();
    return result;
}

bool TZMPRegistry::DeleteRegValue(const QString& section, const QString& name)
{
    if (!OpenRegKey(section, false))
        return false;
    const bool result = DeleteValue(name);
    CloseRegKey();
    return result;
}

void TZMPRegistry::RenameRegValue(const QString& section, const QString& oldName, const QString& newName)
{
    if (!OpenRegKey(section, false))
        return;
    // The key is closed on every path, exceptions included, so the object never stays open on this
    // section.
    try {
        RenameValue(oldName, newName);
    } catch (...) {
        CloseRegKey();
        throw;
    }
    CloseRegKey();
}

namespace {
// Opens the section without creating it, reads the value when it exists, closes.
template <class T, class F>
T ReadOr(TZMPRegistry& reg, const QString& section, const QString& name, T defaultValue, F read)
{
    // A missing section or value gives the default. A value of the wrong type still raises from
    // read.
    if (!reg.OpenRegKey(section, false))
        return defaultValue;
    T result = defaultValue;
    try {
        if (reg.ValueExists(name))
            result = read(name);
    } catch (...) {
        reg.CloseRegKey();
        throw;
    }
    reg.CloseRegKey();
    return result;
}

// Opens the section, creating it, writes, closes.
template <class F>
void WriteIn(TZMPRegistry& reg, const QString& section, F write)
{
    // The section is created when missing, so a write never fails only because its section is new.
    if (!reg.OpenRegKey(section, true))
        throw ERegistryException(QStringLiteral("Failed to create key %1").arg(section));
    try {
        write();
    } catch (...) {
        reg.CloseRegKey();
        throw;
    }
    reg.CloseRegKey();
}
} // namespace

QString TZMPRegistry::ReadRegString(const QString& section, const QString& name, const QString& defaultValue)
{
    // The lambda calls the inherited reader on the key that ReadOr has just opened.
    return ReadOr<QString>(*this, section, name, defaultValue, [this](const QString& n) { return ReadString(n); });
}

int TZMPRegistry::ReadRegInteger(const QString& section, const QString& name, int defaultValue)
{
    return ReadOr<int>(*this, section, name, defaultValue, [this](const QString& n) { return ReadInteger(n); });
}

bool TZMPRegistry::ReadRegBoolean(const QString& section, const QString& name, bool defaultValue)
{
    return ReadOr<bool>(*this, section, name, defaultValue, [this](const QString& n) { return ReadBool(n); });
}

TDateTime TZMPRegistry::ReadRegDateTime(const QString& section, const QString& name, TDateTime defaultValue)
{
    return ReadOr<TDateTime>(*this, section, name, defaultValue, [this](const QString& n) { return ReadDateTime(n); });
}

Currency TZMPRegistry::ReadRegCurrency(const QString& section, const QString& name, Currency defaultValue)
{
    return ReadOr<Currency>(*this, section, name, defaultValue, [this](const QString& n) { return ReadCurrency(n); });
}

double TZMPRegistry::ReadRegFloat(const QString& section, const QString& name, double defaultValue)
{
    return ReadOr<double>(*this, section, name, defaultValue, [this](const QString& n) { return ReadFloat(n); });
}

void TZMPRegistry::WriteRegString(const QString& section, const QString& name, const QString& value)
{
    // Each call opens the section, writes under its own lock and save, and closes it again, so the
    // file is rewritten once per value written (plus once when the section is created).
    WriteIn(*this, section, [&] { WriteString(name, value); });
}

void TZMPRegistry::WriteRegInteger(const QString& section, const QString& name, int value)
{
    WriteIn(*this, section, [&] { WriteInteger(name, value); });
}

void TZMPRegistry::WriteRegBoolean(const QString& section, const QString& name, bool value)
{
    WriteIn(*this, section, [&] { WriteBool(name, value); });
}

void TZMPRegistry::WriteRegDateTime(const QString& section, const QString& name, TDateTime value)
{
    WriteIn(*this, section, [&] { WriteDateTime(name, value); });
}

void TZMPRegistry::WriteRegCurrency(const QString& section, const QString& name, Currency value)
{
    WriteIn(*this, section, [&] { WriteCurrency(name, value); });
}

void TZMPRegistry::WriteRegFloat(const QString& section, const QString& name, double value)
{
    WriteIn(*this, section, [&] { WriteFloat(name, value); });
}

void TZMPRegistry::WriteRegBinaryData(const QString& section, const QString& name, const void* buffer, int bufSize)
{
    WriteIn(*this, section, [&] { WriteBinaryData(name, buffer, bufSize); });
}

int TZMPRegistry::ReadRegBinaryData(const QString& section, const QString& name, void* buffer, int bufSize)
{
    // A missing section or value returns 0 and leaves buffer untouched.
    return ReadOr<int>(*this, section, name, 0,
                       [&](const QString& n) { return ReadBinaryData(n, buffer, bufSize); });
}

qint64 TZMPRegistry::ReadRegBinaryStream(const QString& section, const QString& name, QIODevice* stream)
{
    if (!stream)
        throw EArgumentError(QStringLiteral("ReadRegBinaryStream: no stream"));
    const QByteArray data =
        ReadOr<QByteArray>(*this, section, name, QByteArray(), [this](const QString& n) { return ReadBinary(n); });
    // Written in blocks of 1 MiB. A device may accept fewer bytes than asked, so done advances by
    // what was actually written.
    constexpr qint64 BlockSize = 1048576;
    for (qint64 done = 0; done < data.size();) {
        const qint64 chunk = std::min(BlockSize, qint64(data.size()) - done);
        const qint64 written = stream->write(data.constData() + done, chunk);
        if (written <= 0)
            throw ERegistryException(QStringLiteral("Failed to get data for '%1': %2").arg(name, stream->errorString()));
        done += written;
    }
    return data.size();
}

void TZMPRegistry::WriteRegBinaryStream(const QString& section, const QString& name, QIODevice* stream)
{
    if (!stream)
        throw EArgumentError(QStringLiteral("WriteRegBinaryStream: no stream"));
    // Random-access devices are read from their start whatever their position; sequential ones are
    // read from where they are.
    if (!stream->isSequential() && !stream->seek(0))
        throw ERegistryException(QStringLiteral("Failed to set data for '%1': %2").arg(name, stream->errorString()));
    const QByteArray data = stream->readAll();
    // WriteBinaryData takes an int size, so larger data is refused.
    if (data.size() > std::numeric_limits<int>::max())
        throw ERegistryException(QStringLiteral("Failed to set data for '%1': value too large").arg(name));
    WriteRegBinaryData(section, name, data.constData(), int(data.size()));
}

QString TZMPRegistry::FormClassName(const QWidget* form)
{
    // The class name comes from Qt's meta-object, so all forms of one class share a stored
    // placement and size.
    return QString::fromLatin1(form->metaObject()->className());
}

void TZMPRegistry::WriteRegFormPlacement(QWidget* form)
{
    const QByteArray bytes = GetWindowPlacement(form).ToBytes();
    // Stored in the WindowsState section, as a value named after the form class.
    WriteRegBinaryData(QString::fromLatin1(WindowsState), FormClassName(form), bytes.constData(), int(bytes.size()));
}

void TZMPRegistry::ReadRegFormPlacement(QWidget* form, bool ignorePos)
{
    const QString section = QString::fromLatin1(WindowsState);
    const QString name = FormClassName(form);
    // Only a binary value of exactly one record is applied; anything else stored
    // under the name (an older or damaged value) is ignored rather than raised,
    // so that a bad placement never keeps a window from opening.
    QByteArray bytes;
    if (OpenRegKey(section, false)) {
        try {
            TRegDataInfo info;
            // GetDataInfo and ReadBinary each load the file separately. The type and size check
            // keeps ReadBinary from raising on a value of another kind.
            if (GetDataInfo(name, info) && info.RegData == TRegDataType::rdBinary
                && info.DataSize == TWindowPlacement::RecordSize)
                bytes = ReadBinary(name);
        } catch (...) {
            CloseRegKey();
            throw;
        }
        CloseRegKey();
    }
    TWindowPlacement p;
    // The record's own length field must also equal RecordSize, a check beyond the byte count.
    if (!TWindowPlacement::FromBytes(bytes, p) || p.length != uint32_t(TWindowPlacement::RecordSize))
        return;
    if (ignorePos) {
        const QRect r = p.NormalRect();
        // Keeps the stored size but the form's current position.
        p.SetNormalRect(QRect(form->geometry().topLeft(), r.size()));
    }
    SetWindowPlacement(form, p);
}

void TZMPRegistry::WriteRegFormSize(QWidget* form)
{
    WriteRegFormSize(form, FormPixelsPerInch(form));
}

void TZMPRegistry::WriteRegFormSize(QWidget* form, int pixelsPerInch)
{
    const QString section = QString::fromLatin1(WindowsSize);
    const QString cls = FormClassName(form);
    // Sizes are stored as at 96 DPI. A 600-pixel height at 144 DPI is written as 400 and read back
    // on a 120 DPI screen as 500.
    WriteRegInteger(section, cls + QStringLiteral(".Height"), MulDiv(form->height(), 96, pixelsPerInch));
    WriteRegInteger(section, cls + QStringLiteral(".Width"), MulDiv(form->width(), 96, pixelsPerInch));
}

void TZMPRegistry::ReadRegFormSize(QWidget* form)
{
    ReadRegFormSize(form, FormPixelsPerInch(form));
}

void TZMPRegistry::ReadRegFormSize(QWidget* form, int pixelsPerInch)
{
    const QString section = QString::fromLatin1(WindowsSize);
    const QString cls = FormClassName(form);
    const QString h = cls + QStringLiteral(".Height");
    const QString w = cls + QStringLiteral(".Width");
    // Each dimension is applied only when it is stored, so a form with only a stored width keeps
    // its height.
    if (RegValueExists(section, h))
        form->resize(form->width(), MulDiv(ReadRegInteger(section, h, 0), pixelsPerInch, 96));
    if (RegValueExists(section, w))
        form->resize(MulDiv(ReadRegInteger(section, w, 0), pixelsPerInch, 96), form->height());
}

TZMPRegistry& ZMPReg()
{
    // One instance per process, built on the first call with no arguments.
    static TZMPRegistry reg;
    return reg;
}
