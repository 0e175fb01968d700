#pragma once
// Small camt.054 documents written by the tests themselves.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace CamtFixture {

inline const char* const Ns04 = "urn:iso:std:iso:20022:tech:xsd:camt.054.001.04";

// One transaction with a creditor reference in its first structured block; amt "" leaves
// out the Amt element.
QString Tx(const QString& ref, const QString& amt, const QString& cdtDbt = QStringLiteral("CRDT"));
// A transaction with free remittance content (whatever goes inside RmtInf).
QString TxWithRmtInf(const QString& rmtInfContent, const QString& amt);
// An entry with booking and value dates ("" leaves the date out) holding the transactions
// in one NtryDtls block.
QString Entry(const QString& bookingDate, const QString& valueDate, const QStringList& txs);
// A notification of the account with that IBAN ("" gives an account identified by Othr/Id).
QString Notification(const QString& id, const QString& iban, const QStringList& entries);
// The whole document in the given namespace, with an optional prefix on every element.
QByteArray Document(const QStringList& notifications, const QString& ns = QString::fromLatin1(Ns04));

// Writes content to name in dir and returns the path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content);

} // namespace CamtFixture
