/*
 * Reads and writes the vCard property records. Each SaveToStrings appends its property lines, and
 * each LoadFromStrings clears its record, then has TmsPropertyParser find, remove and split the
 * first line for a property name. Because lines are consumed, loading the same kind of record
 * again reads the next occurrence; this is how the two addresses, the phone and email arrays and
 * the two URLs fill in file order. Type parameters map to positions in the token tables: they are
 * written as plain parameters and read from plain or "TYPE=" forms. Assign copies field by field
 * once the source's dynamic type matches, and throws EConvertError otherwise.
 */
#include "masterdata/ZMPVCardType.h"

namespace {

// Only a..z change, with no locale involved; the parser upper-cases both the searched name and
// each line this way before comparing them.
QString AsciiUpper(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return r;
}

// Only space and tab mark a continuation line.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A value as written: ";" escaped so that it stays inside its field, and every line break
// turned into a continuation line, so that no text is lost on reading.
QString WriteValue(const QString& value)
{
    QString r;
    r.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u';') {
            r += QStringLiteral("\\;");
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one break, so "a\r\nb" gives a single continuation and not two.
            if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n')
                ++i;
            // On reading, the parser joins a continuation with one space, so a break reads back as
            // a space: "Rue 1\nCase 2" is written as "Rue 1", CR LF, " Case 2" and loads as "Rue 1
            // Case 2".
            r += QStringLiteral("\r\n ");
        } else {
            r += c;
        }
    }
    return r;
}

// Empty values still get their separator, so positions survive: a name with only FamilyName
// "Muster" is written as "N:Muster;;;;", with five fields and four semicolons.
QString JoinValues(std::initializer_list<const QString*> values)
{
    QString r;
    bool first = true;
    for (const QString* v : values) {
        if (!first)
            r += u';';
        r += WriteValue(*v);
        first = false;
    }
    return r;
}

// Splits at every ";" that is not escaped by a backslash; "\;" stands for ";".
QStringList SplitValues(const QString& text)
{
    QStringList r;
    QString cur;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u';') {
            cur += u';';
            ++i;
        } else if (c == u';') {
            r << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    r << cur;
    return r;
}

// A position past the end reads as empty, so "N:Muster" leaves the given name and the other parts
// empty.
QString ValueAt(const QStringList& values, qsizetype i)
{
    return i < values.size() ? values[i] : QString();
}

// The items of a "TYPE=" parameter: separated by commas or blanks, double quotes group.
QStringList TypeItems(const QString& list)
{
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && list[i].unicode() <= u' ')
            ++i;
        if (i >= n)
            break;
        QString item;
        if (list[i] == u'"') {
            ++i;
            while (i < n) {
                if (list[i] == u'"') {
                    if (i + 1 < n && list[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += list[i++];
            }
        } else {
            while (i < n && list[i] != u',' && list[i].unicode() > u' ')
                item += list[i++];
        }
        items << item;
        while (i < n && list[i].unicode() <= u' ')
            ++i;
        if (i < n && list[i] == u',')
            ++i;
    }
    return items;
}

// The match is exact apart from case; the first matching position is returned, or -1 when none
// matches.
int TokenIndex(const QString& item, const QStringList& tokens)
{
    for (int k = 0; k < tokens.size(); ++k)
        if (item.compare(tokens[k], Qt::CaseInsensitive) == 0)
            return k;
    return -1;
}

// This prefix test is case-sensitive, since Names keep the case of the line as written.
bool IsTypeParameter(const QString& name)
{
    return name.startsWith(QLatin1String("TYPE="));
}

// Every table index named by a plain parameter or an item of a "TYPE=" parameter.
template <class E>
TmsSet<E> AttributesFrom(const QStringList& names, const QStringList& tokens)
{
    TmsSet<E> set;
    for (const QString& name : names) {
        const int k = TokenIndex(name, tokens);
        if (k >= 0)
            set.Include(E(k));
        if (IsTypeParameter(name))
            for (const QString& item : TypeItems(name.mid(5))) {
                const int t = TokenIndex(item, tokens);
                if (t >= 0)
                    set.Include(E(t));
            }
    }
    return set;
}

template <class E>
QString AttributeParameters(const TmsSet<E>& set, const QStringList& tokens)
{
    QString r;
    for (int k = 0; k < tokens.size(); ++k)
        if (set.Contains(E(k)))
            r += u';' + tokens[k];
    return r;
}

struct TParsed {
    QStringList Names, Values;
};

// The parser removes the matched line and its continuations from the caller's list.
TParsed ProcessProperty(QStringList& lines, const char* name)
{
    TmsPropertyParser p;
    p.Lines = &lines;
    p.PropertyName = QString::fromLatin1(name);
    p.Process();
    return {p.Names, p.Values};
}

} // namespace

const QStringList& AddressTypeTokens()
{
    // Each token's position is the enum value that AttributesFrom and AttributeParameters convert
    // it to and from, so reordering a list changes what stored sets mean.
    static const QStringList t = {"DOM", "INTL", "POSTAL", "PARCEL", "HOME", "WORK"};
    return t;
}

const QStringList& PhoneTypeTokens()
{
    static const QStringList t = {"PREF", "WORK", "HOME", "VOICE", "FAX", "MSG", "CELL",
                                  "PAGER", "BBS", "MODEM", "CAR", "ISDN", "VIDEO"};
    return t;
}

const QStringList& EmailTypeTokens()
{
    // Read with TmsEmailType(index) and written with int(EmailType), so each token's position is
    // its enum value.
    static const QStringList t = {"", "AOL", "APPLELINK", "ATTMAIL", "CIS", "EWORLD", "INTERNET",
                                  "IBMMAIL", "MCIMAIL", "POWERSHARE", "PRODIGY", "TLX", "X400"};
    return t;
}

void TmsPersistent::AssignError(const TmsPersistent& Source) const
{
    // Always throws, which is why the Assign methods can use the cast pointer right after calling
    // it.
    throw EConvertError(QStringLiteral("Impossible d'affecter un %1 à un %2").arg(Source.ClassName(), ClassName()));
}

void TmsPropertyParser::Process()
{
    // Clearing first makes a missing property, or a null Lines, leave both lists empty.
    Names.clear();
    Values.clear();
    if (!Lines)
        return;
    QString name = AsciiUpper(PropertyName);
    if (name.endsWith(u':'))
        name.chop(1);

    qsizetype found = -1;
    for (qsizetype i = 0; i < Lines->size(); ++i) {
        const QString upper = AsciiUpper(Lines->at(i));
        // The name must be followed by ":" or ";", so "N" does not match a "NOTE:" line. The size
        // check keeps that index inside the line, and only the first match is used.
        if (upper.size() > name.size() && upper.startsWith(name) &&
            (upper[name.size()] == u':' || upper[name.size()] == u';')) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;

    // Removing the line lets the next search for the same name reach the following occurrence.
    QString text = Lines->takeAt(found);
    // Continuation lines: joined after one space, without their own leading blanks.
    while (found < Lines->size() && !Lines->at(found).isEmpty() && IsBlank(Lines->at(found)[0])) {
        QString more = Lines->takeAt(found);
        qsizetype k = 0;
        while (k < more.size() && IsBlank(more[k]))
            ++k;
        text += u' ' + more.mid(k);
    }

    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return;
    // The property name is the first entry, as in "ADR;HOME", which gives ADR and HOME; parameters
    // are not unescaped.
    Names = text.left(colon).split(u';');
    Values = SplitValues(text.mid(colon + 1));
}

// --- TmsNameRec

void TmsNameRec::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsNameRec*>(&Source);
    if (!s)
        AssignError(Source);
    FamilyName = s->FamilyName;
    GivenName = s->GivenName;
    AdditionalNames = s->AdditionalNames;
    Prefix = s->Prefix;
    Suffix = s->Suffix;
}

void TmsNameRec::Clear()
{
    FamilyName.clear();
    GivenName.clear();
    AdditionalNames.clear();
    Prefix.clear();
    Suffix.clear();
}

void TmsNameRec::SaveToStrings(QStringList& Strings) const
{
    // Nothing is written when every part is empty, and the loader then leaves the record empty.
    if (FamilyName.isEmpty() && GivenName.isEmpty() && AdditionalNames.isEmpty() && Prefix.isEmpty() && Suffix.isEmpty())
        return;
    Strings << QStringLiteral("N:") + JoinValues({&FamilyName, &GivenName, &AdditionalNames, &Prefix, &Suffix});
}

void TmsNameRec::LoadFromStrings(QStringList& Strings)
{
    Clear();
    const TParsed p = ProcessProperty(Strings, "N");
    FamilyName = ValueAt(p.Values, 0);
    GivenName = ValueAt(p.Values, 1);
    AdditionalNames = ValueAt(p.Values, 2);
    Prefix = ValueAt(p.Values, 3);
    Suffix = ValueAt(p.Values, 4);
}

// --- TmsIdentification

void TmsIdentification::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsIdentification*>(&Source);
    if (!s)
        AssignError(Source);
    FName.Assign(s->FName);
    FormattedName = s->FormattedName;
}

void TmsIdentification::Clear()
{
    FName.Clear();
    FormattedName.clear();
}

void TmsIdentification::SaveToStrings(QStringList& Strings) const
{
    // FN is written before N; the loader searches by name, so line order does not matter on
    // reading.
    if (!FormattedName.isEmpty())
        Strings << QStringLiteral("FN:") + WriteValue(FormattedName);
    FName.SaveToStrings(Strings);
}

void TmsIdentification::LoadFromStrings(QStringList& Strings)
{
    Clear();
    FName.LoadFromStrings(Strings);
    FormattedName = ValueAt(ProcessProperty(Strings, "FN").Values, 0);
}

// --- TmsAddressRec

void TmsAddressRec::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsAddressRec*>(&Source);
    if (!s)
        AssignError(Source);
    Attributes = s->Attributes;
    POAddress = s->POAddress;
    ExtendedAddress = s->ExtendedAddress;
    Street = s->Street;
    Locality = s->Locality;
    Region = s->Region;
    PostalCode = s->PostalCode;
    Country = s->Country;
}

void TmsAddressRec::Clear()
{
    Attributes.Clear();
    for (QString* s : {&POAddress, &ExtendedAddress, &Street, &Locality, &Region, &PostalCode, &Country})
        s->clear();
}

void TmsAddressRec::SaveToStrings(QStringList& Strings) const
{
    // Attributes are written only with at least one non-empty field, since an address holding only
    // attributes produces no line.
    if (POAddress.isEmpty() && ExtendedAddress.isEmpty() && Street.isEmpty() && Locality.isEmpty() &&
        Region.isEmpty() && PostalCode.isEmpty() && Country.isEmpty())
        return;
    Strings << QStringLiteral("ADR") + AttributeParameters(Attributes, AddressTypeTokens()) + u':' +
                   JoinValues({&POAddress, &ExtendedAddress, &Street, &Locality, &Region, &PostalCode, &Country});
}

void TmsAddressRec::LoadFromStrings(QStringList& Strings)
{
    Clear();
    const TParsed p = ProcessProperty(Strings, "ADR");
    Attributes = AttributesFrom<TmsAddressType>(p.Names, AddressTypeTokens());
    POAddress = ValueAt(p.Values, 0);
    ExtendedAddress = ValueAt(p.Values, 1);
    Street = ValueAt(p.Values, 2);
    Locality = ValueAt(p.Values, 3);
    Region = ValueAt(p.Values, 4);
    PostalCode = ValueAt(p.Values, 5);
    Country = ValueAt(p.Values, 6);
}

// --- TmsDeliveryInfo

void TmsDeliveryInfo::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsDeliveryInfo*>(&Source);
    if (!s)
        AssignError(Source);
    FAddress1.Assign(s->FAddress1);
    FAddress2.Assign(s->FAddress2);
}

void TmsDeliveryInfo::Clear()
{
    FAddress1.Clear();
    FAddress2.Clear();
}

void TmsDeliveryInfo::SaveToStrings(QStringList& Strings) const
{
    FAddress1.SaveToStrings(Strings);
    FAddress2.SaveToStrings(Strings);
}

void TmsDeliveryInfo::LoadFromStrings(QStringList& Strings)
{
    Clear();
    // The first ADR line fills FAddress1, and FAddress2 takes the next one because the first is
    // gone by then.
    FAddress1.LoadFromStrings(Strings);
    FAddress2.LoadFromStrings(Strings);
}

// --- TmsPhoneRec

void TmsPhoneRec::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsPhoneRec*>(&Source);
    if (!s)
        AssignError(Source);
    Attributes = s->Attributes;
    Number = s->Number;
}

void TmsPhoneRec::Clear()
{
    Attributes.Clear();
    Number.clear();
}

void TmsPhoneRec::SaveToStrings(QStringList& Strings) const
{
    if (Number.isEmpty())
        return;
    Strings << QStringLiteral("TEL") + AttributeParameters(Attributes, PhoneTypeTokens()) + u':' + WriteValue(Number);
}

void TmsPhoneRec::LoadFromStrings(QStringList& Strings)
{
    Clear();
    const TParsed p = ProcessProperty(Strings, "TEL");
    Attributes = AttributesFrom<TmsPhoneType>(p.Names, PhoneTypeTokens());
    Number = ValueAt(p.Values, 0);
}

// --- TmsEmailRec

void TmsEmailRec::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsEmailRec*>(&Source);
    if (!s)
        AssignError(Source);
    EmailType = s->EmailType;
    Address = s->Address;
}

void TmsEmailRec::Clear()
{
    EmailType = TmsEmailType::mseDefault;
    Address.clear();
}

void TmsEmailRec::SaveToStrings(QStringList& Strings) const
{
    if (Address.isEmpty())
        return;
    // The type is always written as one plain parameter, the table entry at the position of
    // EmailType.
    Strings << QStringLiteral("EMAIL;") + EmailTypeTokens()[int(EmailType)] + u':' + WriteValue(Address);
}

void TmsEmailRec::LoadFromStrings(QStringList& Strings)
{
    Clear();
    const TParsed p = ProcessProperty(Strings, "EMAIL");
    const QStringList& tokens = EmailTypeTokens();
    // Plain parameters first, then each "TYPE=" parameter in its order; within a step the
    // token last in table order wins, and a later step with a match replaces an earlier one.
    int best = -1;
    for (const QString& name : p.Names)
        best = std::max(best, TokenIndex(name, tokens));
    if (best >= 0)
        EmailType = TmsEmailType(best);
    for (const QString& name : p.Names) {
        if (!IsTypeParameter(name))
            continue;
        int step = -1;
        for (const QString& item : TypeItems(name.mid(5)))
            step = std::max(step, TokenIndex(item, tokens));
        if (step >= 0)
            EmailType = TmsEmailType(step);
    }
    Address = ValueAt(p.Values, 0);
}

// --- TmsTelecomInfo

void TmsTelecomInfo::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsTelecomInfo*>(&Source);
    if (!s)
        AssignError(Source);
    for (int i = 0; i < PhoneCount; ++i)
        FPhones[i].Assign(s->FPhones[i]);
    for (int i = 0; i < EmailCount; ++i)
        FEmails[i].Assign(s->FEmails[i]);
}

void TmsTelecomInfo::Clear()
{
    for (auto& p : FPhones)
        p.Clear();
    for (auto& e : FEmails)
        e.Clear();
}

void TmsTelecomInfo::SaveToStrings(QStringList& Strings) const
{
    for (const auto& p : FPhones)
        p.SaveToStrings(Strings);
    for (const auto& e : FEmails)
        e.SaveToStrings(Strings);
}

void TmsTelecomInfo::LoadFromStrings(QStringList& Strings)
{
    Clear();
    // Each phone record takes the next TEL line in file order; TEL or EMAIL lines beyond the array
    // sizes stay in the list.
    for (auto& p : FPhones)
        p.LoadFromStrings(Strings);
    for (auto& e : FEmails)
        e.LoadFromStrings(Strings);
}

// --- TmsCompanyRec

void TmsCompanyRec::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsCompanyRec*>(&Source);
    if (!s)
        AssignError(Source);
    Name = s->Name;
    AUnit = s->AUnit;
}

void TmsCompanyRec::Clear()
{
    Name.clear();
    AUnit.clear();
}

void TmsCompanyRec::SaveToStrings(QStringList& Strings) const
{
    if (Name.isEmpty() && AUnit.isEmpty())
        return;
    Strings << QStringLiteral("ORG:") + JoinValues({&Name, &AUnit});
}

void TmsCompanyRec::LoadFromStrings(QStringList& Strings)
{
    Clear();
    const TParsed p = ProcessProperty(Strings, "ORG");
    Name = ValueAt(p.Values, 0);
    AUnit = ValueAt(p.Values, 1);
}

// --- TmsBusinessInfo

void TmsBusinessInfo::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsBusinessInfo*>(&Source);
    if (!s)
        AssignError(Source);
    Title = s->Title;
    Role = s->Role;
    FCompany.Assign(s->FCompany);
}

void TmsBusinessInfo::Clear()
{
    Title.clear();
    Role.clear();
    FCompany.Clear();
}

void TmsBusinessInfo::SaveToStrings(QStringList& Strings) const
{
    // The order written is ORG, then TITLE, then ROLE.
    FCompany.SaveToStrings(Strings);
    if (!Title.isEmpty())
        Strings << QStringLiteral("TITLE:") + WriteValue(Title);
    if (!Role.isEmpty())
        Strings << QStringLiteral("ROLE:") + WriteValue(Role);
}

void TmsBusinessInfo::LoadFromStrings(QStringList& Strings)
{
    Clear();
    FCompany.LoadFromStrings(Strings);
    Title = ValueAt(ProcessProperty(Strings, "TITLE").Values, 0);
    Role = ValueAt(ProcessProperty(Strings, "ROLE").Values, 0);
}

// --- TmsExplanatoryInfo

void TmsExplanatoryInfo::Assign(const TmsPersistent& Source)
{
    const auto* s = dynamic_cast<const TmsExplanatoryInfo*>(&Source);
    if (!s)
        AssignError(Source);
    Comment = s->Comment;
    URL1 = s->URL1;
    URL2 = s->URL2;
}

void TmsExplanatoryInfo::Clear()
{
    Comment.clear();
    URL1.clear();
    URL2.clear();
}

void TmsExplanatoryInfo::SaveToStrings(QStringList& Strings) const
{
    if (!Comment.isEmpty()) {
        QString note = QStringLiteral("NOTE:") + WriteValue(Comment.first());
        for (qsizetype i = 1; i < Comment.size(); ++i)
            note += QStringLiteral("\r\n  ") + WriteValue(Comment[i]);
        Strings << note;
    }
    if (!URL1.isEmpty())
        Strings << QStringLiteral("URL:") + WriteValue(URL1);
    if (!URL2.isEmpty())
        Strings << QStringLiteral("URL:") + WriteValue(URL2);
}

void TmsExplanatoryInfo::LoadFromStrings(QStringList& Strings)
{
    Clear();
    Comment = ProcessProperty(Strings, "NOTE").Values;
    // Each search removes the URL line it found, so the second call reads the second URL line.
    URL1 = ValueAt(ProcessProperty(Strings, "URL").Values, 0);
    URL2 = ValueAt(ProcessProperty(Strings, "URL").Values, 0);
}
