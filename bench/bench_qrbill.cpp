// Swiss Payment Code text and QR symbol per second.
#include "documents/qrbill/PaymentReferences.h"
#include "documents/qrbill/SwissPaymentCode.h"
#include "documents/qrbill/ZMPSwissQRCode.h"

#include <benchmark/benchmark.h>

namespace {

TSwissPaymentData Payment()
{
    // The same payment is used for every run. Accented creditor and debtor texts put non-ASCII
    // characters through the encoders.
    TSwissPaymentData d;
    d.AccountNumber = QStringLiteral("CH44 3199 9123 0008 8901 2");
    d.CreditorName = QStringLiteral("Fiduciaire Crème & Café SA");
    d.CreditorAddress = QStringLiteral("Rue de l'Église 3");
    d.CreditorCity = QStringLiteral("1204 Genève");
    d.CreditorCountryCode = QStringLiteral("CH");
    d.DebtorName = QStringLiteral("Jürg Müller");
    d.DebtorAddress = QStringLiteral("Bahnhofstrasse 1");
    d.DebtorCity = QStringLiteral("8001 Zürich");
    d.DebtorCountryCode = QStringLiteral("CH");
    d.Amount = Currency::FromRaw(19497500);
    d.PrintAmount = true;
    // The QR reference comes from FormatQRReference, given "123456" and 4711.
    d.Reference = TReference::Create(TReferenceType::Qrr, FormatQRReference(QStringLiteral("123456"), 4711));
    d.Information = QStringLiteral("Facture 2024-0042 du 1er mars, honoraires de révision");
    return d;
}

void BM_SwissPaymentCodeText(benchmark::State& state)
{
    // Built before the loop, so only the text generation is timed.
    const TSwissPaymentData d = Payment();
    for (auto _ : state)
        benchmark::DoNotOptimize(SwissPaymentCodeText(d));
    // One payment code per iteration, so the report shows codes per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_SwissPaymentCodeTextAndQRMatrix(benchmark::State& state)
{
    const TSwissPaymentData d = Payment();
    for (auto _ : state) {
        // Times the text plus the module matrix. Passing the matrix data to DoNotOptimize keeps
        // the encode from being dropped.
        const TQRModuleMatrix m = EncodeQRModules(SwissPaymentCodeText(d), TQRCodeEncoding::qrUTF8NoBOM, 0);
        benchmark::DoNotOptimize(m.Dark.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SwissPaymentCodeSymbolBitmap(benchmark::State& state)
{
    const TSwissPaymentData d = Payment();
    // The full path from payment data to an image. Compare with the matrix run to see the cost of
    // drawing.
    for (auto _ : state)
        benchmark::DoNotOptimize(GenerateQRCodeImage(d));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SwissPaymentCodeText);
BENCHMARK(BM_SwissPaymentCodeTextAndQRMatrix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwissPaymentCodeSymbolBitmap)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
