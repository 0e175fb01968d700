#pragma once
// The workstation settings store.
//
// The settings of the current user live in one INI file under the user's
// configuration folder ($XDG_CONFIG_HOME/Zumpel/registry.ini), laid out as a
// registry tree: every section header is the full key path from the user's root
// ("[Software\Zumpel\Kavoro\Startup]") and every value keeps its type:
//
//     ShowTaskOneDay=dword:00000001
//     DefaultDocumentDirectory=sz:/home/anne/Documents
//     TfrmAddresses=hex:2c000000...
//
// TRegistry is the low-level key/value store on that file; TZMPRegistry is the
// program's access to it, which prefixes every section with the program key
// ("Software\Zumpel\Kavoro\") and opens and closes the key within every call.
//
// The file is read at every call (no key stays open between calls, so a value
// written by one object is seen by every other) and rewritten atomically at
// every change: a temporary file is written and then renamed over the old one.
// A file that cannot be read or understood raises ERegistryException and is
// never overwritten.
//
// Key paths are "\"-separated; empty components (a leading, trailing or doubled
// "\") are ignored. Key and value names compare case-insensitively and keep the
// case they were created with.
#include "platform/core/Currency.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

class QIODevice;
class QWidget;

// Raised for a value of another type than requested, a binary value longer than
// the caller's buffer, a missing value read through TRegistry's plain reads,
// a file that cannot be read or written.
KV_EXCEPTION_CLASS(ERegistryException, Exception)

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

struct TRegDataInfo {
    TRegDataType RegData = TRegDataType::rdUnknown;
    int DataSize = 0; // bytes: a string counts its UTF-16 code units * 2 plus the terminator
};

// Key/value store on the settings file, rooted at the current user's root.
// Key paths are taken from that root. Value operations work on the key opened
// by OpenKey (the root itself when none is open).
class TRegistry {
public:
    explicit TRegistry(QString fileName = DefaultFileName());
    virtual ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // $XDG_CONFIG_HOME/Zumpel/registry.ini (as QStandardPaths resolves it now).
    static QString DefaultFileName();
    const QString& FileName() const { return FFileName; }
    // Points the store at another file (closes the current key).
    void SetFileName(const QString& fileName);

    // Opens Key; with CanCreate creates it and its parents when missing.
    // False when the key does not exist and may not be created.
    bool OpenKey(const QString& key, bool canCreate);
    // Opens an existing key for reading only: writes through it raise.
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    // The open key's path ("" when none is open).
    const QString& CurrentPath() const { return FCurrentPath; }
    bool KeyExists(const QString& key) const;
    // Creates the key and its parents; true when it exists afterwards.
    bool CreateKey(const QString& key);
    // Deletes the key and its values; false when it is missing or has subkeys.
    bool DeleteKey(const QString& key);

    // On the open key. A missing open key gives empty lists / false.
    bool HasSubKeys() const;
    void GetKeyNames(QStringList& strings) const;
    void GetValueNames(QStringList& strings) const;
    bool ValueExists(const QString& name) const;
    bool DeleteValue(const QString& name);
    // Renames a value (its type and data kept). Nothing happens when OldName is
    // missing or NewName already exists.
    void RenameValue(const QString& oldName, const QString& newName);
    // False when the value does not exist.
    bool GetDataInfo(const QString& name, TRegDataInfo& info) const;
    // Size in bytes, -1 when the value does not exist.
    int GetDataSize(const QString& name) const;
    TRegDataType GetDataType(const QString& name) const;

    // Plain reads on the open key: a missing value or a value of another type
    // raises ERegistryException. Date-times, currencies and floats are binary
    // values of exactly 8 bytes; a Boolean is an integer (not 0 = true).
    QString ReadString(const QString& name) const;
    int ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const;
    double ReadFloat(const QString& name) const;
    TDateTime ReadDateTime(const QString& name) const;
    Currency ReadCurrency(const QString& name) const;
    // Copies the value into Buffer; returns the byte count. Raises when the value
    // is longer than BufSize or is not binary.
    int ReadBinaryData(const QString& name, void* buffer, int bufSize) const;
    // The whole binary value.
    QByteArray ReadBinary(const QString& name) const;

    // Plain writes on the open key (the value is replaced whatever its old type).
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);
    void WriteFloat(const QString& name, double value);
    void WriteDateTime(const QString& name, TDateTime value);
    void WriteCurrency(const QString& name, Currency value);
    void WriteBinaryData(const QString& name, const void* buffer, int bufSize);

private:
    struct Impl;
    QString FFileName;
    QString FCurrentPath;
    bool FCurrentOpen = false;
    bool FReadOnly = false;
};

// The 44-byte window placement record as stored in "WindowsState"
// (little-endian, 11 fields of 4 bytes).
struct TWindowPlacement {
    static constexpr int RecordSize = 44;
    // Show commands.
    static constexpr uint32_t SW_SHOWNORMAL = 1;
    static constexpr uint32_t SW_SHOWMINIMIZED = 2;
    static constexpr uint32_t SW_SHOWMAXIMIZED = 3;
    // Flag: a minimised window comes back maximised.
    static constexpr uint32_t WPF_RESTORETOMAXIMIZED = 2;

    uint32_t length = RecordSize;
    uint32_t flags = 0;
    uint32_t showCmd = SW_SHOWNORMAL;
    int32_t minPositionX = -1, minPositionY = -1;
    int32_t maxPositionX = -1, maxPositionY = -1;
    // Normal (restored) rectangle; right and bottom are exclusive.
    int32_t normalLeft = 0, normalTop = 0, normalRight = 0, normalBottom = 0;

    QRect NormalRect() const { return QRect(normalLeft, normalTop, normalRight - normalLeft, normalBottom - normalTop); }
    void SetNormalRect(const QRect& r);

    QByteArray ToBytes() const;
    // False unless Bytes holds exactly 44 bytes.
    static bool FromBytes(const QByteArray& bytes, TWindowPlacement& out);
};

// The placement of a top-level widget: its show state and its normal geometry.
TWindowPlacement GetWindowPlacement(const QWidget* form);
// Applies a placement: the normal geometry, then the maximised or minimised
// state (shown at once when the widget is visible, else when it is shown).
void SetWindowPlacement(QWidget* form, const TWindowPlacement& placement);
// The pixels per inch a form's sizes are measured in (its logical DPI, 96 when unknown).
int FormPixelsPerInch(const QWidget* form);

class TZMPRegistry : public TRegistry {
public:
    explicit TZMPRegistry(QString fileName = DefaultFileName(), QString programRootKey = DefaultProgramRootKey());

    // "Software\Zumpel\" + product name + "\": "Software\Zumpel\Kavoro\".
    static QString DefaultProgramRootKey();
    const QString& ProgramRootKey() const { return FProgramRootKey; }

    // Sections are key paths relative to the program key ("Startup",
    // "Criteria\" + customer code + "\" + window class).
    bool OpenRegKey(const QString& section, bool canCreate);
    void CloseRegKey();
    bool CreateRegKey(const QString& section);
    bool RegKeyExists(const QString& section);
    // The key itself: false when it is missing or has subkeys.
    bool DeleteRegKey(const QString& section);
    // Depth first: false when the section does not open; otherwise every subkey's
    // tree is deleted in turn (each attempted) and the key itself only when the
    // last of those succeeded or there was none. The result is the last step's.
    bool DeleteRegTree(const QString& section);

    // Fill Strings; it is left unchanged when the section does not exist.
    void GetRegKeyNames(const QString& section, QStringList& strings);
    void GetRegValueNames(const QString& section, QStringList& strings);
    // False / nothing when the section does not exist.
    bool RegValueExists(const QString& section, const QString& name);
    bool DeleteRegValue(const QString& section, const QString& name);
    void RenameRegValue(const QString& section, const QString& oldName, const QString& newName);

    // Typed reads: Default when the section or the value is missing (nothing is
    // created); a value of another type raises ERegistryException.
    QString ReadRegString(const QString& section, const QString& name, const QString& defaultValue);
    int ReadRegInteger(const QString& section, const QString& name, int defaultValue);
    bool ReadRegBoolean(const QString& section, const QString& name, bool defaultValue);
    TDateTime ReadRegDateTime(const QString& section, const QString& name, TDateTime defaultValue);
    Currency ReadRegCurrency(const QString& section, const QString& name, Currency defaultValue);
    double ReadRegFloat(const QString& section, const QString& name, double defaultValue);

    // Typed writes: the section (and its parents) is created when missing.
    void WriteRegString(const QString& section, const QString& name, const QString& value);
    void WriteRegInteger(const QString& section, const QString& name, int value);
    void WriteRegBoolean(const QString& section, const QString& name, bool value);
    void WriteRegDateTime(const QString& section, const QString& name, TDateTime value);
    void WriteRegCurrency(const QString& section, const QString& name, Currency value);
    void WriteRegFloat(const QString& section, const QString& name, double value);
    void WriteRegBinaryData(const QString& section, const QString& name, const void* buffer, int bufSize);

    // Bytes read into Buffer; 0 when the section or the value is missing.
    // A value longer than BufSize raises ERegistryException.
    int ReadRegBinaryData(const QString& section, const QString& name, void* buffer, int bufSize);
    // Appends the whole value to Stream at its current position; the byte count,
    // 0 when missing.
    qint64 ReadRegBinaryStream(const QString& section, const QString& name, QIODevice* stream);
    // Writes the whole stream, from its start, as one binary value.
    void WriteRegBinaryStream(const QString& section, const QString& name, QIODevice* stream);

    // Window placement in "WindowsState", named after the form's class name.
    void WriteRegFormPlacement(QWidget* form);
    // Applied only when exactly 44 bytes are stored. With IgnorePos the normal
    // rectangle keeps its size but moves to the form's current position.
    void ReadRegFormPlacement(QWidget* form, bool ignorePos);
    // Height and width at 96 dpi in "WindowsSize" ("<class>.Height", "<class>.Width").
    void WriteRegFormSize(QWidget* form);
    void WriteRegFormSize(QWidget* form, int pixelsPerInch);
    // Each stored dimension scaled to the form's pixels per inch; a missing one
    // leaves that dimension unchanged.
    void ReadRegFormSize(QWidget* form);
    void ReadRegFormSize(QWidget* form, int pixelsPerInch);

    // The form's class name as the sections name it (its meta-object class name).
    static QString FormClassName(const QWidget* form);

private:
    QString Path(const QString& section) const;
    QString FProgramRootKey;
};

// The one settings store of the program, on the default file.
TZMPRegistry& ZMPReg();
