/*
 * Declares the records of one vCard 2.1 card (names, addresses, phones, e-mail, company and
 * comments), each a TmsPersistent with Assign, Clear, SaveToStrings and LoadFromStrings.
 * TmsIdentification, TmsDeliveryInfo, TmsTelecomInfo and TmsBusinessInfo own their sub-records as
 * private members. They hand those out by reference and copy new values into them through Assign.
 * The type flags of addresses and phones live in TmsSet bit sets over the enums. TmsPropertyParser
 * keeps its state in public fields: the caller points Lines at the list, sets PropertyName, calls
 * Process and then reads Names and Values.
 */
#pragma once
// The records of a vCard 2.1 card and the parser that takes one property out of a list of
// text lines.
#include "platform/core/Exception.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Each enumerator's ordinal is its bit position in a TmsSet, so reordering these values changes
// which bit each flag uses.
enum class TmsAddressType { msaDomestic, msaInternational, msaPostal, msaParcel, msaHome, msaWork };
// Thirteen values, using bits 0 to 12 of a TmsPhoneAttributes, within the 16 bits TmsSet holds.
enum class TmsPhoneType {
    mstPreferred, mstWork, mstHome, mstVoice, mstFax, mstMessaging, mstCellular,
    mstPager, mstBBS, mstModem, mstCar, mstISDN, mstVideo
};
// Not used as a set: TmsEmailRec holds exactly one of these values.
enum class TmsEmailType {
    mseDefault, mseAOL, mseAppleLink, mseATTMail, mseCompuserve, mseeWorld, mseInternet,
    mseIBM, mseMCI, msePowerShare, mseProdigy, mseTelex, mseX400
};

// A set of enumeration values, held in 16 bits.
template <class E>
class TmsSet {
public:
    constexpr TmsSet() = default;
    // Includes each listed value in turn; a duplicate sets the same bit again, so {mstHome,
    // mstHome} equals {mstHome}.
    constexpr TmsSet(std::initializer_list<E> values)
    {
        for (E v : values)
            Include(v);
    }
    // Bit(v) is 1 shifted by the ordinal: mstHome is ordinal 2, so Contains(mstHome) tests mask 4.
    constexpr bool Contains(E v) const { return (FBits & Bit(v)) != 0; }
    constexpr void Include(E v) { FBits = uint16_t(FBits | Bit(v)); }
    // Clears only v's bit; excluding an absent value leaves the set unchanged.
    constexpr void Exclude(E v) { FBits = uint16_t(FBits & ~Bit(v)); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Clear() { FBits = 0; }
    // Two sets are equal exactly when they hold the same bits, whatever order the values were
    // included in.
    constexpr bool operator==(const TmsSet&) const = default;

private:
    // An ordinal of 16 or more gives 0 after the cast to 16 bits, so such a value could never be
    // stored.
    static constexpr uint16_t Bit(E v) { return uint16_t(1u << unsigned(v)); }
    uint16_t FBits = 0;
};
using TmsAddressAttributes = TmsSet<TmsAddressType>;
using TmsPhoneAttributes = TmsSet<TmsPhoneType>;

// Tokens written and recognised in a property's parameters, in table order.
const QStringList& AddressTypeTokens();
const QStringList& PhoneTypeTokens();
const QStringList& EmailTypeTokens();

// Base of the card's records: Assign copies every field from a record of the same class and
// raises EConvertError for any other.
class TmsPersistent {
public:
    virtual ~TmsPersistent() = default;
    virtual void Assign(const TmsPersistent& Source) = 0;
    virtual QString ClassName() const = 0;

protected:
    // Marked noreturn: it never returns to its caller, so code after a call to it is not reached.
    [[noreturn]] void AssignError(const TmsPersistent& Source) const;
};

// Finds the property PropertyName in Lines, removes its line (and continuation lines) and
// splits it into Names (the property name, then its parameters) and Values.
class TmsPropertyParser {
public:
    TmsPropertyParser() = default;
    // Must point to a live list whenever Process runs, since the property's lines are taken out of
    // that list.
    QStringList* Lines = nullptr;   // not owned
    QStringList Names;
    QStringList Values;
    QString PropertyName;
    void Process();
};

class TmsNameRec : public TmsPersistent {
public:
    QString FamilyName, GivenName, AdditionalNames, Prefix, Suffix;
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsNameRec"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);
};

class TmsIdentification : public TmsPersistent {
public:
    const TmsNameRec& Name() const { return FName; }
    TmsNameRec& Name() { return FName; }
    // Copies into the existing FName through Assign instead of replacing it, so references
    // returned by Name() stay valid.
    void SetName(const TmsNameRec& value) { FName.Assign(value); }
    QString FormattedName;
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsIdentification"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);

private:
    TmsNameRec FName;
};

class TmsAddressRec : public TmsPersistent {
public:
    // An address can carry several flags at once, for example both msaHome and msaPostal.
    TmsAddressAttributes Attributes;
    QString POAddress, ExtendedAddress, Street, Locality, Region, PostalCode, Country;
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsAddressRec"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);
};

class TmsDeliveryInfo : public TmsPersistent {
public:
    const TmsAddressRec& Address1() const { return FAddress1; }
    TmsAddressRec& Address1() { return FAddress1; }
    // Copies field by field into FAddress1; the two addresses are separate objects, so setting one
    // never touches the other.
    void SetAddress1(const TmsAddressRec& value) { FAddress1.Assign(value); }
    const TmsAddressRec& Address2() const { return FAddress2; }
    TmsAddressRec& Address2() { return FAddress2; }
    void SetAddress2(const TmsAddressRec& value) { FAddress2.Assign(value); }
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsDeliveryInfo"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);

private:
    TmsAddressRec FAddress1, FAddress2;
};

class TmsPhoneRec : public TmsPersistent {
public:
    TmsPhoneAttributes Attributes;
    QString Number;
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsPhoneRec"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);
};

class TmsEmailRec : public TmsPersistent {
public:
    // A freshly constructed record starts at mseDefault.
    TmsEmailType EmailType = TmsEmailType::mseDefault;
    QString Address;
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsEmailRec"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);
};

class TmsTelecomInfo : public TmsPersistent {
public:
    // Sizes of FPhones and FEmails; the 1-based accessors accept n from 1 up to these counts.
    static constexpr int PhoneCount = 7;
    static constexpr int EmailCount = 3;
    // Phone(1) .. Phone(7), Email(1) .. Email(3).
    const TmsPhoneRec& Phone(int n) const { return FPhones[n - 1]; }
    // n is 1-based: Phone(1) is FPhones[0] and Phone(PhoneCount) the last slot, so n must stay in
    // that range.
    TmsPhoneRec& Phone(int n) { return FPhones[n - 1]; }
    void SetPhone(int n, const TmsPhoneRec& value) { FPhones[n - 1].Assign(value); }
    const TmsEmailRec& Email(int n) const { return FEmails[n - 1]; }
    TmsEmailRec& Email(int n) { return FEmails[n - 1]; }
    void SetEmail(int n, const TmsEmailRec& value) { FEmails[n - 1].Assign(value); }
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsTelecomInfo"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);

private:
    TmsPhoneRec FPhones[PhoneCount];
    TmsEmailRec FEmails[EmailCount];
};

class TmsCompanyRec : public TmsPersistent {
public:
    QString Name, AUnit;
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsCompanyRec"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);
};

class TmsBusinessInfo : public TmsPersistent {
public:
    QString Title, Role;
    const TmsCompanyRec& Company() const { return FCompany; }
    TmsCompanyRec& Company() { return FCompany; }
    void SetCompany(const TmsCompanyRec& value) { FCompany.Assign(value); }
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsBusinessInfo"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);

private:
    TmsCompanyRec FCompany;
};

class TmsExplanatoryInfo : public TmsPersistent {
public:
    // Holds the comment as separate lines rather than one string.
    QStringList Comment;
    QString URL1, URL2;
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TmsExplanatoryInfo"); }
    void Clear();
    void SaveToStrings(QStringList& Strings) const;
    void LoadFromStrings(QStringList& Strings);
};
