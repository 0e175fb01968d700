/*
 * Tests reading and writing of TZMPVCard as vCard text. Attr and Fields flatten a card into named
 * strings, so one EXPECT_EQ compares whole cards and lists the fields that differ. FullCard fills
 * every field with accented text. Read and Written pass a card through an in-memory buffer. The
 * tests cover file round trips, the exact text the writer produces, encoding detection, parameter
 * parsing, extra occurrences, continuation lines, Assign, and stream and file errors.
 */
#include "masterdata/ZMPVCard.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Walks the token table by index and casts each index to the enum, so it relies on the table being
// in enum order. Each present type adds its token and a space. For example, Work with Postal gives
// two space-ended tokens in table order.
QString Attr(const TmsAddressAttributes& a)
{
    QString s;
    for (int k = 0; k < AddressTypeTokens().size(); ++k)
        if (a.Contains(TmsAddressType(k)))
            s += AddressTypeTokens()[k] + u' ';
    return s;
}

// Same walk as the address version, over the phone token table and phone types.
QString Attr(const TmsPhoneAttributes& a)
{
    QString s;
    for (int k = 0; k < PhoneTypeTokens().size(); ++k)
        if (a.Contains(TmsPhoneType(k)))
            s += PhoneTypeTokens()[k] + u' ';
    return s;
}

// Every field of the card, named, so that two cards compare field by field.
QStringList Fields(const TZMPVCard& c)
{
    QStringList f;
    const auto& n = c.Identification().Name();
    f << "FamilyName=" + n.FamilyName << "GivenName=" + n.GivenName << "AdditionalNames=" + n.AdditionalNames
      << "Prefix=" + n.Prefix << "Suffix=" + n.Suffix << "FormattedName=" + c.Identification().FormattedName;
    // Both addresses are listed in order, so a value read into the wrong address slot shows up as
    // a difference.
    for (const TmsAddressRec* a : {&c.DeliveryInfo().Address1(), &c.DeliveryInfo().Address2()})
        f << "Attributes=" + Attr(a->Attributes) << "POAddress=" + a->POAddress << "ExtendedAddress=" + a->ExtendedAddress
          << "Street=" + a->Street << "Locality=" + a->Locality << "Region=" + a->Region
          << "PostalCode=" + a->PostalCode << "Country=" + a->Country;
    // Phones are reached by 1-based index, slots 1 to 7, and emails by slots 1 to 3, matching the
    // slot counts ExtraOccurrencesAreIgnored relies on.
    for (int i = 1; i <= 7; ++i)
        f << QStringLiteral("Phone%1=").arg(i) + Attr(c.TelecomInfo().Phone(i).Attributes) + c.TelecomInfo().Phone(i).Number;
    for (int i = 1; i <= 3; ++i)
        f << QStringLiteral("Email%1=%2 ").arg(i).arg(int(c.TelecomInfo().Email(i).EmailType)) +
                 c.TelecomInfo().Email(i).Address;
    f << "Company=" + c.BusinessInfo().Company().Name << "AUnit=" + c.BusinessInfo().Company().AUnit
      << "Title=" + c.BusinessInfo().Title << "Role=" + c.BusinessInfo().Role
      << "Comment=" + c.ExplanatoryInfo().Comment.join(u'|') << "URL1=" + c.ExplanatoryInfo().URL1
      << "URL2=" + c.ExplanatoryInfo().URL2;
    return f;
}

TZMPVCard FullCard()
{
    // Every text field is set, mostly with non-ASCII letters, so any loss in encoding or field
    // mapping shows up in a round trip.
    TZMPVCard c;
    auto& n = c.Identification().Name();
    n.FamilyName = QStringLiteral("Müller-Crème");
    n.GivenName = QStringLiteral("Zoë");
    n.AdditionalNames = QStringLiteral("Anaïs");
    n.Prefix = QStringLiteral("Dr");
    n.Suffix = QStringLiteral("ès lettres");
    c.Identification().FormattedName = QStringLiteral("Dr Zoë Müller-Crème");
    auto& a1 = c.DeliveryInfo().Address1();
    a1.Attributes = {TmsAddressType::msaWork, TmsAddressType::msaPostal};
    a1.POAddress = QStringLiteral("Case postale 12");
    a1.Street = QStringLiteral("Rue de l'Église 3");
    a1.Locality = QStringLiteral("Genève");
    a1.Region = QStringLiteral("GE");
    a1.PostalCode = QStringLiteral("1204");
    a1.Country = QStringLiteral("Suisse");
    auto& a2 = c.DeliveryInfo().Address2();
    a2.Attributes = {TmsAddressType::msaHome};
    a2.ExtendedAddress = QStringLiteral("c/o Weiß");
    a2.Street = QStringLiteral("Hauptstraße 1; 2. Stock");   // a ";" stays in its field
    a2.Locality = QStringLiteral("Zürich");
    for (int i = 1; i <= 7; ++i) {
        // Numbers end in the zero-padded index, 01 to 07, so each slot's number is distinct.
        c.TelecomInfo().Phone(i).Number = QStringLiteral("+41 22 000 00 %1").arg(i, 2, 10, QChar(u'0'));
        // Slot i gets type TmsPhoneType(i), so the seven slots carry seven different types. Slot 1
        // also gets Preferred below.
        c.TelecomInfo().Phone(i).Attributes.Include(TmsPhoneType(i));
    }
    c.TelecomInfo().Phone(1).Attributes.Include(TmsPhoneType::mstPreferred);
    c.TelecomInfo().Email(1).Address = QStringLiteral("zoe@example.ch");
    c.TelecomInfo().Email(2).Address = QStringLiteral("zoe@aol.example");
    c.TelecomInfo().Email(2).EmailType = TmsEmailType::mseAOL;
    // This address contains ';' and '=', which must come back as part of the value.
    c.TelecomInfo().Email(3).Address = QStringLiteral("Z=ZOE;O=X400;");
    c.TelecomInfo().Email(3).EmailType = TmsEmailType::mseX400;
    c.BusinessInfo().Company().Name = QStringLiteral("Fiduciaire Crème & Café SA");
    c.BusinessInfo().Company().AUnit = QStringLiteral("Révision");
    c.BusinessInfo().Title = QStringLiteral("Associée");
    c.BusinessInfo().Role = QStringLiteral("Réviseure agréée");
    // The ':' inside the text checks that only the property's own separator splits the line.
    c.ExplanatoryInfo().Comment = QStringList{QStringLiteral("Cliente depuis 2019 : très fidèle")};
    c.ExplanatoryInfo().URL1 = QStringLiteral("https://example.ch/zoë");
    c.ExplanatoryInfo().URL2 = QStringLiteral("https://example.com");
    return c;
}

TZMPVCard Read(const QByteArray& bytes)
{
    // Loads a fresh card from the given bytes through a read-only in-memory device, so parsing is
    // tested without files.
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    TZMPVCard c;
    c.LoadFromStream(buf);
    return c;
}

QByteArray Written(const TZMPVCard& c)
{
    // Returns everything SaveToStream wrote, which is exactly the bytes a file would receive.
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    c.SaveToStream(buf);
    return buf.data();
}

} // namespace

TEST(VCard, WriteThenReadGivesTheSameRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contact.vcf"));
    const TZMPVCard card = FullCard();
    // Saving to a temporary file and loading it back must reproduce every field of FullCard.
    card.SaveToFile(path);
    TZMPVCard back;
    back.LoadFromFile(path);
    EXPECT_EQ(Fields(back), Fields(card));

    // A file that exists is overwritten, not appended to.
    TZMPVCard small;
    small.Identification().FormattedName = QStringLiteral("Court");
    small.SaveToFile(path);
    back.LoadFromFile(path);
    // The small card is much shorter, so a leftover tail of the first card would add fields and
    // fail this comparison.
    EXPECT_EQ(Fields(back), Fields(small));
}

TEST(VCard, WriterLayout)
{
    TZMPVCard c;
    c.Identification().Name().FamilyName = QStringLiteral("Dupont");
    c.Identification().FormattedName = QStringLiteral("Élise Dupont");
    c.DeliveryInfo().Address1().Attributes = {TmsAddressType::msaWork, TmsAddressType::msaDomestic};
    c.DeliveryInfo().Address1().Locality = QStringLiteral("Sion");
    c.TelecomInfo().Phone(2).Number = QStringLiteral("027 000 00 00");
    c.TelecomInfo().Phone(2).Attributes = {TmsPhoneType::mstVideo, TmsPhoneType::mstFax, TmsPhoneType::mstPreferred};
    c.TelecomInfo().Email(1).Address = QStringLiteral("e@d.ch");
    c.TelecomInfo().Email(2).Address = QStringLiteral("e@cis");
    c.TelecomInfo().Email(2).EmailType = TmsEmailType::mseCompuserve;
    c.BusinessInfo().Company().Name = QStringLiteral("Dupont SA");
    c.BusinessInfo().Role = QStringLiteral("Gérante");
    c.ExplanatoryInfo().Comment = QStringList{QStringLiteral("première"), QStringLiteral("seconde")};
    c.ExplanatoryInfo().URL2 = QStringLiteral("https://d.ch");

    // The writer's rules: CRLF line ends and version 2.1. FN comes before N, and empty properties
    // are left out. N, ADR and ORG keep all their ';' separators. Type tokens follow a fixed order
    // whatever order they were set in, e.g. DOM;WORK and PREF;FAX;VIDEO. A default email is
    // written as 'EMAIL;'. URL2 alone is written as plain URL. The second comment item becomes a
    // continuation line starting with two spaces.
    const QByteArray expected = QStringLiteral(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Élise Dupont\r\nN:Dupont;;;;\r\nADR;DOM;WORK:;;;Sion;;;\r\n"
        "TEL;PREF;FAX;VIDEO:027 000 00 00\r\nEMAIL;:e@d.ch\r\nEMAIL;CIS:e@cis\r\nORG:Dupont SA;\r\n"
        "ROLE:Gérante\r\nNOTE:première\r\n  seconde\r\nURL:https://d.ch\r\nEND:VCARD\r\n").toUtf8();
    EXPECT_EQ(Written(c), expected);
    // An empty card still gets BEGIN, VERSION and END.
    EXPECT_EQ(Written(TZMPVCard()), QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD\r\n"));
}

TEST(VCard, DecodesByByteOrderMarkElseUtf8ElseCodePage)
{
    // The euro sign is in the text, so the single-byte fallback has to be the Windows code page
    // for the last two cases to pass.
    const QString body = QStringLiteral("BEGIN:VCARD\r\nFN:Zoë Crème ü €\r\nEND:VCARD\r\n");
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    // Builds UTF-16 by hand in both byte orders. Every character here is one UTF-16 code unit, so
    // splitting each unit into two bytes is enough.
    for (QChar ch : body) {
        const char16_t u = ch.unicode();
        utf16le.append(char(u & 0xFF)).append(char(u >> 8));
        utf16be.append(char(u >> 8)).append(char(u & 0xFF));
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with byte order mark", QByteArray("\xEF\xBB\xBF") + body.toUtf8()},
        {"UTF-16 LE", utf16le},
        {"UTF-16 BE", utf16be},
        {"UTF-8 without byte order mark", body.toUtf8()},
        {"Windows-1252", QByteArray("BEGIN:VCARD\r\nFN:Zo\xEB Cr\xE8me \xFC \x80\r\nEND:VCARD\r\n")},
        {"Windows-1252, LF only", QByteArray("BEGIN:VCARD\nFN:Zo\xEB Cr\xE8me \xFC \x80\nEND:VCARD\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every encoding must give the same name. SCOPED_TRACE labels a failure with the case's
        // name.
        EXPECT_EQ(Read(c.bytes).Identification().FormattedName, QStringLiteral("Zoë Crème ü €"));
    }
    // The range where Windows-1252 differs from Latin-1; unassigned bytes keep their value.
    EXPECT_EQ(AnsiCodePageToUnicode("\x80\x8A\x9F\xA0\xFF\x81"), QString::fromUtf16(u"\u20AC\u0160\u0178\u00A0\u00FF\u0081"));
}

TEST(VCard, EmptyInputGivesAnEmptyCard)
{
    // Starting from a full card shows that loading replaces every field even when the stream has
    // no bytes at all.
    TZMPVCard c = FullCard();
    QBuffer buf;
    buf.open(QIODevice::ReadOnly);
    c.LoadFromStream(buf);
    EXPECT_EQ(Fields(c), Fields(TZMPVCard()));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(c.TelecomInfo().Email(i).EmailType, TmsEmailType::mseDefault);
}

TEST(VCard, PropertiesAndValues)
{
    // The input uses vCard 3.0 forms: a group prefix, lower-case names, TYPE= lists, quoted
    // parameter values, a property with no ':', and more emails than there are slots.
    const TZMPVCard c = Read(
        "BEGIN:VCARD\r\nVERSION:3.0\r\n"
        "NOTE:un;deux\r\n"
        "N:Martin;Paul\r\n"
        "item1.TEL:000\r\n"
        "tel;work;voice:111\r\n"
        "TEL;TYPE=WORK,FAX:222\r\n"
        "TEL;type=WORK:333\r\n"
        "TEL;TYPE=\"HOME\" CELL,PAGER;PREF;TYPE=\"WORK, FAX\":444\r\n"   // quotes group "WORK, FAX" into one item
        "ADR;HOME:;;Rue 1;Lyon\r\n"
        "EMAIL;INTERNET;AOL:a@b\r\n"
        "EMAIL;X400;TYPE=INTERNET:c@d\r\n"
        "EMAIL;TYPE=ATTMAIL,CIS;TYPE=aol:e@f\r\n"
        "EMAIL;TYPE=INTERNET:ignored@fourth\r\n"
        "ORG\r\n"
        "TITLE:Chef\r\n"
        "END:VCARD\r\n");
    EXPECT_EQ(c.Identification().Name().FamilyName, QStringLiteral("Martin"));
    EXPECT_EQ(c.Identification().Name().GivenName, QStringLiteral("Paul"));
    // An N value with only two parts leaves the remaining name parts empty.
    EXPECT_EQ(c.Identification().Name().Suffix, QString());
    // A NOTE value is split at ';' into separate comment items.
    EXPECT_EQ(c.ExplanatoryInfo().Comment, (QStringList{"un", "deux"}));

    // Expected numbers and types, slot by slot. 'item1.TEL' is not read as a phone, so slot 1
    // holds 111. Bare tokens are matched without regard to case, but 'type=WORK' in lower case
    // gives no attributes, as 333 shows.
    struct Phone {
        const char* number;
        TmsPhoneAttributes attributes;
    } phones[] = {
        {"111", {TmsPhoneType::mstWork, TmsPhoneType::mstVoice}},
        {"222", {TmsPhoneType::mstWork, TmsPhoneType::mstFax}},
        {"333", {}},
        {"444", {TmsPhoneType::mstHome, TmsPhoneType::mstCellular, TmsPhoneType::mstPager, TmsPhoneType::mstPreferred}},
        {"", {}},
    };
    // Attr turns both attribute sets into token text, so a failure shows the token names.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(c.TelecomInfo().Phone(i + 1).Number, QString::fromLatin1(phones[i].number));
        EXPECT_EQ(Attr(c.TelecomInfo().Phone(i + 1).Attributes), Attr(phones[i].attributes));
    }
    EXPECT_EQ(c.DeliveryInfo().Address1().Street, QStringLiteral("Rue 1"));
    EXPECT_EQ(c.DeliveryInfo().Address1().Locality, QStringLiteral("Lyon"));
    EXPECT_TRUE(c.DeliveryInfo().Address1().Attributes.Contains(TmsAddressType::msaHome));
    EXPECT_EQ(Fields(c).filter(QStringLiteral("Street=")).last(), QStringLiteral("Street="));   // Address2 empty

    EXPECT_EQ(c.TelecomInfo().Email(1).EmailType, TmsEmailType::mseInternet);   // INTERNET after AOL in the table
    EXPECT_EQ(c.TelecomInfo().Email(2).EmailType, TmsEmailType::mseInternet);   // the TYPE= step comes later
    EXPECT_EQ(c.TelecomInfo().Email(3).EmailType, TmsEmailType::mseAOL);        // last TYPE= with a match wins
    EXPECT_EQ(c.TelecomInfo().Email(3).Address, QStringLiteral("e@f"));
    EXPECT_EQ(c.BusinessInfo().Company().Name, QString());   // no ":"
    EXPECT_EQ(c.BusinessInfo().Title, QStringLiteral("Chef"));
    EXPECT_EQ(c.BusinessInfo().Role, QString());
    EXPECT_EQ(c.ExplanatoryInfo().URL1, QString());
}

TEST(VCard, ExtraOccurrencesAreIgnored)
{
    // There are eight phones, four emails, three addresses and three URLs, all more than the
    // slots. The checks show that extras are dropped and never overwrite earlier values.
    QByteArray text = "BEGIN:VCARD\r\n";
    for (int i = 1; i <= 8; ++i)
        text += "TEL:" + QByteArray::number(i) + "\r\n";
    for (int i = 1; i <= 4; ++i)
        text += "EMAIL:" + QByteArray::number(i) + "@x\r\n";
    for (int i = 1; i <= 3; ++i)
        text += "ADR:;;street " + QByteArray::number(i) + "\r\n";
    text += "URL:u1\r\nURL:u2\r\nURL:u3\r\nEND:VCARD\r\n";
    const TZMPVCard c = Read(text);
    EXPECT_EQ(c.TelecomInfo().Phone(7).Number, QStringLiteral("7"));
    EXPECT_EQ(c.TelecomInfo().Email(3).Address, QStringLiteral("3@x"));
    EXPECT_EQ(c.DeliveryInfo().Address2().Street, QStringLiteral("street 2"));
    EXPECT_EQ(c.ExplanatoryInfo().URL2, QStringLiteral("u2"));
}

TEST(VCard, ContinuationLines)
{
    // A two-line comment is read back as one line, the parts joined by one space.
    TZMPVCard c;
    c.ExplanatoryInfo().Comment = QStringList{QStringLiteral("première"), QStringLiteral("seconde")};
    EXPECT_EQ(Read(Written(c)).ExplanatoryInfo().Comment, QStringList{QStringLiteral("première seconde")});

    // A continuation line's leading tab or spaces become a single space. So the given name keeps
    // that space ('Dupont;' + ' Marie'), and FN joins into 'Marie Dupont'.
    const TZMPVCard r = Read("N:Dupont;\r\n\tMarie\r\nFN:Marie\r\n Dupont\r\n");
    EXPECT_EQ(r.Identification().Name().FamilyName, QStringLiteral("Dupont"));
    EXPECT_EQ(r.Identification().Name().GivenName, QStringLiteral(" Marie"));
    EXPECT_EQ(r.Identification().FormattedName, QStringLiteral("Marie Dupont"));
}

// A line break inside a value would start a line that belongs to no property: it is written
// as a continuation line, so the text is kept.
TEST(VCard, LineBreakInsideAValueKeepsTheText)
{
    TZMPVCard c;
    // The CRLF inside the street is written as a continuation line. On reading it turns into one
    // space, and the following Locality is still read as its own property.
    c.DeliveryInfo().Address1().Street = QStringLiteral("Chemin des Vignes 4\r\nBâtiment B");
    c.DeliveryInfo().Address1().Locality = QStringLiteral("Sierre");
    // A bare LF inside a value is handled the same way.
    c.BusinessInfo().Title = QStringLiteral("a\nb");
    const TZMPVCard r = Read(Written(c));
    EXPECT_EQ(r.DeliveryInfo().Address1().Street, QStringLiteral("Chemin des Vignes 4 Bâtiment B"));
    EXPECT_EQ(r.DeliveryInfo().Address1().Locality, QStringLiteral("Sierre"));
    EXPECT_EQ(r.BusinessInfo().Title, QStringLiteral("a b"));
}

TEST(VCard, AssignCopiesAndRefusesOtherClasses)
{
    const TZMPVCard source = FullCard();
    TZMPVCard copy;
    copy.Assign(source);
    EXPECT_EQ(Fields(copy), Fields(source));

    TmsAddressRec address;
    address.Street = QStringLiteral("Rue Neuve");
    // SetAddress2 keeps its own copy, so changing the source record afterwards leaves the card as
    // it was.
    copy.DeliveryInfo().SetAddress2(address);
    address.Street = QStringLiteral("changed later");
    EXPECT_EQ(copy.DeliveryInfo().Address2().Street, QStringLiteral("Rue Neuve"));

    // Assigning an unrelated record type raises EConvertError, both for a single record and for
    // the whole card.
    EXPECT_THROW(copy.DeliveryInfo().Address1().Assign(TmsPhoneRec()), EConvertError);
    EXPECT_THROW(copy.Assign(TmsNameRec()), EConvertError);
    // Clear returns every field to the values of a new card.
    copy.Clear();
    EXPECT_EQ(Fields(copy), Fields(TZMPVCard()));
}

TEST(VCard, StreamsAndFiles)
{
    // Loading starts at the stream's beginning, wherever its position is.
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    FullCard().SaveToStream(buf);
    // The position is left after the written text, so the load below only passes if it reads from
    // the start.
    EXPECT_TRUE(buf.atEnd());
    TZMPVCard c;
    c.LoadFromStream(buf);
    EXPECT_EQ(Fields(c), Fields(FullCard()));

    QTemporaryDir dir;
    // A missing file and a path in a folder that does not exist both raise EVCardFileError.
    EXPECT_THROW(c.LoadFromFile(dir.filePath(QStringLiteral("missing.vcf"))), EVCardFileError);
    EXPECT_THROW(c.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x.vcf"))), EVCardFileError);
    EXPECT_EQ(Fields(c), Fields(FullCard()));   // a failed load changes nothing
}
