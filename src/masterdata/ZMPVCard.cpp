/*
 * Turns a card into bytes and back. Lines gathers the five records' property lines between BEGIN
 * and END, and SaveToStream joins them with CR LF and writes them as UTF-8. Loading reads every
 * byte, picks a decoding, splits the text into lines and lets each record take its own properties
 * out of that list. The file methods open a QFile and hand it to the stream methods, and every
 * open, write or flush failure becomes EVCardFileError.
 */
#include "masterdata/ZMPVCard.h"
#include "platform/core/ZMPCommon.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>

namespace {

// Windows-1252 between 0x80 and 0x9F; the five unassigned bytes keep their C1 code point.
const char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

// Maps each byte to one character, so the result has as many characters as there are bytes. Only
// 0x80..0x9F go through the table (0x85 reads entry 5); any other byte keeps its value as its code
// point, so 0xE9 gives U+00E9.
QString AnsiCodePageToUnicode(const QByteArray& Bytes)
{
    QString r;
    r.resize(Bytes.size());
    QChar* out = r.data();
    for (char c : Bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b <= 0x9F ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return r;
}

// The preamble checks come first, since UTF-16 text would not pass the UTF-8 check. Without a
// mark, the stateless decoder flags any malformed sequence: a lone 0xE9, as Windows-1252 text
// holds it, is not valid UTF-8, so such a file falls through to the code page.
QString DecodeVCardBytes(const QByteArray& Bytes)
{
    // A byte-order mark names the encoding; the string stream skips it when decoding.
    for (auto encoding : {QStringConverter::Utf8, QStringConverter::Utf16LE, QStringConverter::Utf16BE})
        if (Bytes.startsWith(TZMPStringStream::Preamble(encoding)))
            return TZMPStringStream(encoding, Bytes).DataString();
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(Bytes);
    if (!utf8.hasError())
        return text;
    return AnsiCodePageToUnicode(Bytes);
}

// CR LF counts as one break, and two breaks in a row keep an empty line: "A\r\n\r\nB" gives A, an
// empty string and B. The property parser stops joining continuation lines at such an empty entry.
QStringList SplitVCardLines(const QString& Text)
{
    QStringList lines;
    QString cur;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == u'\r' || c == u'\n') {
            lines << cur;
            cur.clear();
            if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n')
                ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        lines << cur;
    return lines;
}

void TZMPVCard::Clear()
{
    FIdentification.Clear();
    FDeliveryInfo.Clear();
    FTelecomInfo.Clear();
    FBusinessInfo.Clear();
    FExplanatoryInfo.Clear();
}

void TZMPVCard::Assign(const TmsPersistent& Source)
{
    // AssignError throws, so the member copies below run only when Source is a TZMPVCard.
    const auto* s = dynamic_cast<const TZMPVCard*>(&Source);
    if (!s)
        AssignError(Source);
    FIdentification.Assign(s->FIdentification);
    FDeliveryInfo.Assign(s->FDeliveryInfo);
    FTelecomInfo.Assign(s->FTelecomInfo);
    FBusinessInfo.Assign(s->FBusinessInfo);
    FExplanatoryInfo.Assign(s->FExplanatoryInfo);
}

// A record with nothing set adds no line. An entry can still hold CR LF and a blank where a value
// had a line break, so one entry may span several physical lines.
QStringList TZMPVCard::Lines() const
{
    QStringList l;
    l << QStringLiteral("BEGIN:VCARD") << QStringLiteral("VERSION:2.1");
    FIdentification.SaveToStrings(l);
    FDeliveryInfo.SaveToStrings(l);
    FTelecomInfo.SaveToStrings(l);
    FBusinessInfo.SaveToStrings(l);
    FExplanatoryInfo.SaveToStrings(l);
    l << QStringLiteral("END:VCARD");
    return l;
}

void TZMPVCard::SaveToStream(QIODevice& Stream) const
{
    QString text;
    for (const QString& line : Lines())
        text += line + QStringLiteral("\r\n");
    const QByteArray bytes = text.toUtf8();
    if (Stream.write(bytes) != bytes.size())
        throw EVCardFileError(QStringLiteral("Erreur d'écriture de la carte de visite : %1").arg(Stream.errorString()));
}

void TZMPVCard::LoadFromStream(QIODevice& Stream)
{
    // Random-access devices are rewound so that the whole card is read; sequential ones are read
    // from where they stand.
    if (!Stream.isSequential() && !Stream.seek(0))
        throw EVCardFileError(QStringLiteral("Erreur de lecture de la carte de visite : %1").arg(Stream.errorString()));
    const QByteArray bytes = Stream.readAll();
    QStringList lines = SplitVCardLines(DecodeVCardBytes(bytes));
    LoadFromStrings(lines);
}

void TZMPVCard::LoadFromStrings(QStringList& Strings)
{
    // Each record clears itself and removes the lines it takes from Strings, so lines of unknown
    // properties, and the BEGIN, VERSION and END lines, are what is left afterwards.
    FIdentification.LoadFromStrings(Strings);
    FDeliveryInfo.LoadFromStrings(Strings);
    FTelecomInfo.LoadFromStrings(Strings);
    FBusinessInfo.LoadFromStrings(Strings);
    FExplanatoryInfo.LoadFromStrings(Strings);
}

void TZMPVCard::SaveToFile(const QString& FileName) const
{
    QFile f(FileName);
    // Truncate drops any older content that is longer than the new card.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EVCardFileError(QStringLiteral("Impossible de créer le fichier « %1 » : %2").arg(FileName, f.errorString()));
    SaveToStream(f);
    if (!f.flush())
        throw EVCardFileError(QStringLiteral("Erreur d'écriture du fichier « %1 » : %2").arg(FileName, f.errorString()));
}

void TZMPVCard::LoadFromFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EVCardFileError(QStringLiteral("Impossible d'ouvrir le fichier « %1 » : %2").arg(FileName, f.errorString()));
    LoadFromStream(f);
}
