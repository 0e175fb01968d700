#pragma once
// Reads a camt.054.001.04 debit/credit notification and reports, one by one, the
// transactions of the chosen bank accounts that carry a creditor reference with the tag KVR
// or a 27-digit QR reference.
#include "accounting/camt054/UCamt05400104.h"
#include "platform/core/Currency.h"
#include "platform/core/DateTime.h"

#include <QString>
#include <cstdint>
#include <functional>

// Called once per recognised transaction; every argument is the parser's own variable.
using TPaymentCallBack = std::function<void(TDateTime& OperationDate, TDateTime& CreditDate, Currency& Amount,
                                            QString& Reference, QString& InternalNumber, int32_t& LinesCount,
                                            int32_t& CurrentLine)>;

class TCamt054Parser {
public:
    // Loads the document; a load failure (EDOMParseError, EIntfCastError) reaches the caller.
    explicit TCamt054Parser(const QString& FileName);
    ~TCamt054Parser();
    TCamt054Parser(const TCamt054Parser&) = delete;
    TCamt054Parser& operator=(const TCamt054Parser&) = delete;

    // True when the file loads as a camt.054.001.04 document; False when it cannot be read as
    // XML. A well-formed file of another kind raises EIntfCastError.
    static bool IsCamt054File(const QString& FileName);

    // Reports the recognised transactions of the notifications whose account IBAN equals Iban
    // or QRIban (spaces ignored in both, letter case ignored). A date or amount that cannot be
    // read stops with EConvertError; the reports already made stand.
    void Parse(const QString& Iban, const QString& QRIban, const TPaymentCallBack& PaymentCallback);

    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
    IXMLCamt054Document FXmlDocument;
};

// Helpers of the parser, exposed for their own tests.
namespace Camt054 {
// ISO 8601 xs:date or xs:dateTime text to a UTC date-time; EConvertError otherwise.
TDateTime IsoDateToUtc(const QString& text);
// xs:decimal text ("." separator, no exponent) to currency, rounded to four decimals with
// halves away from zero; "" gives 0. EConvertError on anything else or above 66 characters.
Currency DecimalToCurrency(const QString& text);
// The reference part when Reference is a KVR creditor reference or a QR reference; false
// when it is neither.
bool RecognizeReference(const QString& Reference, QString& InternalNumber);
} // namespace Camt054
