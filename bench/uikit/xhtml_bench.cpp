// Message text to XHTML on the UI thread: the cost must grow linearly with the text, also for one long
// unbroken word, which a backtracking pattern makes quadratic.
#include "Classes/uikit/text/xhtmlparsercontext.h"

#include <benchmark/benchmark.h>

namespace {

void convert(benchmark::State& state, const QString& text) {
    for (auto _ : state) {
        uikit::text::XHTMLParserContext context;
        context.addText(text);
        benchmark::DoNotOptimize(context.xhtmlText().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size() * 2);
}

void BM_LongWord(benchmark::State& state) {
    convert(state, QString(static_cast<qsizetype>(state.range(0)), u'a'));
}

void BM_DottedWord(benchmark::State& state) {
    QString word;
    while (word.size() < state.range(0)) {
        word += QStringLiteral("ab1.");
    }
    convert(state, word);
}

void BM_ChatText(benchmark::State& state) {
    QString text;
    while (text.size() < state.range(0)) {
        text += QStringLiteral("Привет :-) смотри www.example.com/page1, звони +7 916 123-45-67 или пиши "
                               "ivan@example.com! a < b & c ");
    }
    convert(state, text);
}

} // namespace

BENCHMARK(BM_LongWord)->Arg(4 * 1024)->Arg(64 * 1024);
BENCHMARK(BM_DottedWord)->Arg(4 * 1024)->Arg(64 * 1024);
BENCHMARK(BM_ChatText)->Arg(4 * 1024)->Arg(64 * 1024);
