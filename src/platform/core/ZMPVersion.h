#pragma once
// Version numbers of the program, the texts built from them, the cloud endpoints,
// the password-strength rule and a few small shared types.
#include "Variant.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <unordered_map>
#include <vector>

class QObject;

struct TProgramVersion {
    int Major = 0, Minor = 0, Release = 0, Build = 0;
};

constexpr int KavoroPlatform = 2; // 64-bit
constexpr int KavoroEdition = 1;  // Cloud Edition

// The version compiled into the program (set at start, zeros when none).
TProgramVersion& ProgramVersion();
// Reads the version of a program file: Kavoro's programs carry it in an ELF note written at
// build time; false (outputs untouched) when the file has none.
bool GetFileVersion(const QString& fileName, int& major, int& minor, int& release, int& build);
QString GetFullVersion();
QString GetShortVersion();
QString GetPlatformName(int platform = KavoroPlatform);
QString GetEditionName(int edition = KavoroEdition);
QString GetUserAgent();

// Cloud endpoints: production set at start, changed only by the "Env" switch of the sign-in.
extern QString AuthTokenUrl;
extern QString ApiBaseUrl;
extern QString PasswordServiceUrl;
void SetProductionEndpoints();

bool IsStrongPassword(const QString& password, int minLength);

class TValuesItem {
public:
    TValuesItem() : FValue(Variant::Null()) {}
    const Variant& Value() const { return FValue; }
    void SetValue(const Variant& v) { FValue = v; }
    void Assign(const TValuesItem& o) { FValue = o.FValue; }
    Variant FValue;
};

class TValues {
public:
    TValuesItem& Add() { FItems.emplace_back(); return FItems.back(); }
    TValuesItem& Items(int index) { return FItems.at(size_t(index)); }
    const TValuesItem& Items(int index) const { return FItems.at(size_t(index)); }
    void SetItems(int index, const TValuesItem& item) { FItems.at(size_t(index)).Assign(item); }
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TValuesItem> FItems;
};

enum TFinancialEntryMode { femUnknown, femFinancialEntry, femAccount, femInvoice, femAutomaticInvoice };
enum TRecurrenceSelection { rsAll, rsCurrent };
using TChangeFieldValue = std::function<void(QObject* sender, const Variant& fieldValue)>;
using TChangeBooleanValue = std::function<void(QObject* sender, bool newValue)>;
using TChangeTwoBooleanValues = std::function<void(QObject* sender, bool newFirstValue, bool newSecondValue)>;
using TChangeAddressTextEvent = std::function<void(QObject* sender, bool& canChange)>;
using TRecurrenceSelectionEvent = std::function<void(QObject* sender, bool& cancel, TRecurrenceSelection& selection)>;

// State of a window's action list, as the main window suspends and resumes it.
enum class TActionListState { asNormal, asSuspended };
class IManageActions {
public:
    virtual ~IManageActions() = default;
    virtual void SetActionListState(TActionListState state) = 0;
};

// A set of strings; comparison is case-sensitive unless a case-insensitive set is made.
class THashSet {
public:
    explicit THashSet(Qt::CaseSensitivity cs = Qt::CaseSensitive) : FCase(cs) {}
    bool Add(const QString& item);
    bool Remove(const QString& item);
    void Clear() { FKeys.clear(); FOrder.clear(); }
    bool Contains(const QString& item) const { return FKeys.count(Key(item)) > 0; }
    int Count() const { return int(FKeys.size()); }
    // A copy of the members taken now: changes to the set do not affect it.
    QStringList GetEnumerator() const { return FOrder; }

private:
    QString Key(const QString& s) const { return FCase == Qt::CaseSensitive ? s : s.toCaseFolded(); }
    Qt::CaseSensitivity FCase;
    std::unordered_map<QString, int> FKeys;
    QStringList FOrder;
};
