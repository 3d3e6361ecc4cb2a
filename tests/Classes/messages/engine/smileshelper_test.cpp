#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/text/smileshelper.h"

#include <gtest/gtest.h>

namespace {

MCSmilesHelper helper() {
    return MCSmilesHelper({{1, {QStringLiteral(":)"), QStringLiteral(":-)")}, QStringLiteral(":)")},
                           {2, {QStringLiteral(":-))")}, QStringLiteral(":-))")},
                           {3, {QStringLiteral(";)")}, QStringLiteral("wink :)")}},
                          {{QStringLiteral("<###01###img001>"), {0, {QStringLiteral(":)")}, {}}}});
}

TEST(SmilesHelperTest, DecodesElementsToLocalCodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"a <SMILE>id=1 alt=':)'</SMILE> b <SMILE>id=1 alt=':)'</SMILE>", "a :) b :)"},
        {"<SMILE>id=99 alt='нет'</SMILE>", "нет"},
        {"<SMILE>id=1 alt='<b>'</SMILE>", "<SMILE>id=1 alt='<b>'</SMILE>"},
        {"old <###01###img001> <###02###img002>", "old :) <###02###img002>"},
        {"  \n ", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(helper().decodeSmilesFromText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

TEST(SmilesHelperTest, EncodesLongestCodeFirstInOnePass) {
    EXPECT_EQ(helper().encodeSmilesFromText(QStringLiteral(" :-)) и :-) ")),
              QStringLiteral("<SMILE>id=2 alt=':-))'</SMILE> и <SMILE>id=1 alt=':)'</SMILE>"));
    // The alternative text of an inserted element holds a code; it is not encoded again.
    EXPECT_EQ(helper().encodeSmilesFromText(QStringLiteral(";)")),
              QStringLiteral("<SMILE>id=3 alt='wink :)'</SMILE>"));
    EXPECT_EQ(MCSmilesHelper({}, {}).encodeSmilesFromText(QStringLiteral(" :) ")), QStringLiteral(":)"));
}

TEST(SmilesHelperTest, KitCodesRoundTripAndIncomingTextIsPrepared) {
    const MCSmilesHelper& kit = MCSmilesHelper::defaultHelper();
    ASSERT_FALSE(kit.smiles().isEmpty());
    for (const MCSmilesHelper::Smile& smile : kit.smiles()) {
        const QString code = smile.localCodes.first();
        EXPECT_EQ(kit.decodeSmilesFromText(kit.encodeSmilesFromText(code)), code) << code.toStdString();
    }
    const MCSmilesHelper::Smile& first = kit.smiles().first();
    EXPECT_EQ(MCTextImAgent::prepareMsgText(
                  QStringLiteral("&lt;SMILE&gt;id=%1 alt='x'&lt;/SMILE&gt; &amp;lt;").arg(first.id)),
              first.localCodes.first() + QStringLiteral(" &lt;"));
}

} // namespace
