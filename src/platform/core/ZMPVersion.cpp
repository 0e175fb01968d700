/*
 * Holds the compiled-in version and reads a version back out of any program file. Builds the
 * version, platform, edition and user-agent texts, sets the cloud endpoint globals during static
 * initialization, checks password strength and implements the insertion-ordered string set. The
 * same version macros feed both ProgramVersion and the marker string that GetFileVersion searches
 * for in a file's raw bytes.
 */
#include "ZMPVersion.h"
#include "Format.h"
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

// These are defined above the Init object, so within this file they are constructed before its
// constructor assigns them.
QString AuthTokenUrl;
QString ApiBaseUrl;
QString PasswordServiceUrl;

namespace {
// The marker that carries the version inside the program file, found by GetFileVersion.
#define KV_STR2(x) #x
#define KV_STR(x) KV_STR2(x)
// Two-level stringizing expands each version macro to its number before quoting. gnu::used keeps
// the unreferenced array in the binary, so the marker stays findable.
[[gnu::used]] const char kVersionMarker[] = "KAVORO-FILE-VERSION:" KV_STR(KAVORO_VERSION_MAJOR) "." KV_STR(
    KAVORO_VERSION_MINOR) "." KV_STR(KAVORO_VERSION_RELEASE) "." KV_STR(KAVORO_VERSION_BUILD) ";";

struct Init {
    Init() { SetProductionEndpoints(); }
} init;
}

void SetProductionEndpoints()
{
    AuthTokenUrl = QStringLiteral("https://auth.kavoro.cloud/connect/token");
    ApiBaseUrl = QStringLiteral("https://api.kavoro.cloud");
    PasswordServiceUrl = QStringLiteral("https://auth.kavoro.cloud/password");
}

TProgramVersion& ProgramVersion()
{
    static TProgramVersion v{KAVORO_VERSION_MAJOR, KAVORO_VERSION_MINOR, KAVORO_VERSION_RELEASE, KAVORO_VERSION_BUILD};
    return v;
}

bool GetFileVersion(const QString& fileName, int& major, int& minor, int& release, int& build)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray marker("KAVORO-FILE-VERSION:");
    QByteArray carry;
    while (!f.atEnd()) {
        // Reads 1 MiB at a time. carry prepends the previous chunk's tail, so a marker split
        // across two reads is still found.
        QByteArray chunk = carry + f.read(1 << 20);
        qsizetype p = chunk.indexOf(marker);
        if (p >= 0) {
            qsizetype end = chunk.indexOf(';', p);
            if (end < 0) {
                // If the terminator lies just past the chunk, one extra 64-byte read is made.
                // Beyond that the file counts as having no version.
                chunk += f.read(64);
                end = chunk.indexOf(';', p);
            }
            if (end < 0) return false;
            QList<QByteArray> parts = chunk.mid(p + marker.size(), end - p - marker.size()).split('.');
            // Needs exactly four dot-separated integers. Outputs are assigned only after all four
            // parse, so any failure leaves them untouched.
            if (parts.size() != 4) return false;
            int v[4];
            for (int i = 0; i < 4; ++i) {
                bool ok = false;
                v[i] = parts[i].toInt(&ok);
                if (!ok) return false;
            }
            major = v[0]; minor = v[1]; release = v[2]; build = v[3];
            return true;
        }
        carry = chunk.right(marker.size());
    }
    return false;
}

QString GetFullVersion()
{
    const auto& v = ProgramVersion();
    return Format(QStringLiteral("%d.%d.%d.%d"), {v.Major, v.Minor, v.Release, v.Build});
}

QString GetShortVersion()
{
    const auto& v = ProgramVersion();
    return Format(QStringLiteral("%d.%d"), {v.Major, v.Minor});
}

QString GetPlatformName(int platform)
{
    switch (platform) {
    case 1: return QStringLiteral("32-bit");
    case 2: return QStringLiteral("64-bit");
    default: return QStringLiteral("Unknown");
    }
}

QString GetEditionName(int edition)
{
    switch (edition) {
    case 1: return QStringLiteral("Cloud Edition");
    case 2: return QStringLiteral("Store Edition");
    default: return QStringLiteral("Desktop Edition");
    }
}

QString GetUserAgent()
{
    return Format(QStringLiteral("Kavoro/%s (%s, %s) %s"),
                  {GetFullVersion(), GetPlatformName(), GetEditionName(), QSysInfo::prettyProductName()});
}

bool IsStrongPassword(const QString& password, int minLength)
{
    // At least one uppercase letter, one lowercase letter and one digit, plus minLength or more
    // characters. With 8, "abcDEF12" passes and "abcdefg1" fails.
    QRegularExpression re(QStringLiteral("^(?=.*[A-Z])(?=.*[a-z])(?=.*[0-9]).{%1,}$").arg(minLength));
    auto m = re.match(password);
    return m.hasMatch() && m.capturedLength(0) > 0;
}

bool THashSet::Add(const QString& item)
{
    // The key is case-folded in case-insensitive sets, so "Abc" after "abc" is a duplicate and
    // FOrder keeps the first spelling.
    auto [it, inserted] = FKeys.emplace(Key(item), 0);
    if (inserted) FOrder.append(item);
    return inserted;
}

bool THashSet::Remove(const QString& item)
{
    auto it = FKeys.find(Key(item));
    if (it == FKeys.end()) return false;
    FKeys.erase(it);
    for (qsizetype i = 0; i < FOrder.size(); ++i)
        if (Key(FOrder[i]) == Key(item)) {
            FOrder.removeAt(i);
            break;
        }
    return true;
}
