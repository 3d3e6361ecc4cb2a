#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/push/localnotifier.h"
#include "Classes/messages/text/smileshelper.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const MCSmilesHelper& app() {
    return MCSmilesHelper::defaultHelper();
}

// The emoticons go out and come in with the network's numbers: each element the network sends decodes to a
// code that shows the same emoji as the element itself, and that code goes out as that element again.
TEST(SmilesHelperTest, TheNetworksNumbersDecodeAndEncode) {
    const QStringList network = {
        QStringLiteral("<SMILE>id=426 alt=':Улыбаюсь:'</SMILE>"),
        QStringLiteral("<SMILE>id=411 alt=':Ты что!:'</SMILE>"),
        QStringLiteral("<SMILE>id=422 alt=':В печали:'</SMILE>"),
        QStringLiteral("<SMILE>id=405 alt=':Рыдаю:'</SMILE>"),
        QStringLiteral("<SMILE>id=408 alt=':Чертовски злюсь:'</SMILE>"),
        QStringLiteral("<SMILE>id=417 alt=':Слушаю музыку:'</SMILE>"),
        QStringLiteral("<SMILE>id=413 alt=':Ок!:'</SMILE>"),
        QStringLiteral("<SMILE>id=412 alt=':Дарю цветочек:'</SMILE>"),
        QStringLiteral("<SMILE>id=400 alt=':Ангелочек:'</SMILE>"),
        QStringLiteral("<SMILE>id=410 alt=':Пиво:'</SMILE>"),
        QStringLiteral("<SMILE>id=424 alt=':Ой, ё:'</SMILE>"),
        QStringLiteral("<SMILE>id=402 alt=':Улыбка до ушей:'</SMILE>"),
        QStringLiteral("<SMILE>id=401 alt=':Тошнит:'</SMILE>"),
        QStringLiteral("<SMILE>id=409 alt=':Я круче:'</SMILE>"),
        QStringLiteral("<SMILE>id=414 alt=':Целую:'</SMILE>"),
        QStringLiteral("<SMILE>id=404 alt=':Смущаюсь:'</SMILE>"),
        QStringLiteral("<SMILE>id=415 alt=':Поцеловали:'</SMILE>"),
        QStringLiteral("<SMILE>id=425 alt=':Кричу:'</SMILE>"),
    };
    for (const QString& element : network) {
        SCOPED_TRACE(element.toStdString());
        const QString code = app().decodeSmilesFromText(element);
        EXPECT_FALSE(code.contains(QStringLiteral("SMILE")));
        EXPECT_EQ(KVLocalNotifier::convertTextualSmilesToEmoji(code),
                  KVLocalNotifier::convertTextualSmilesToEmoji(element));
        EXPECT_EQ(app().encodeSmilesFromText(code), element);
    }
    // What a user picks goes out with its number; an emoticon the network has no number for goes as text.
    EXPECT_EQ(app().encodeSmilesFromText(QStringLiteral(" привет :-) ")),
              QStringLiteral("привет <SMILE>id=426 alt=':Улыбаюсь:'</SMILE>"));
    EXPECT_EQ(app().encodeSmilesFromText(QStringLiteral(":P")), QStringLiteral(":P"));
}

TEST(SmilesHelperTest, TheSetsAreTheAppsOwnAndTheOldMarkupDecodes) {
    EXPECT_EQ(MCSmilesHelper::smileSetsToDecode(),
              (QStringList{QStringLiteral("tivra"), QStringLiteral("old_tivra")}));
    ASSERT_EQ(app().smilesSets().size(), 2);
    EXPECT_FALSE(app().smilesSets().value(QStringLiteral("old_tivra")).isEmpty());
    EXPECT_EQ(app().decodeSmilesFromText(QStringLiteral("старое <###20###img426> и <###20###img400>")),
              QStringLiteral("старое :) и :Ангелочек:"));
    // An old element the set does not know stays.
    EXPECT_EQ(app().decodeSmilesFromText(QStringLiteral("<###20###img999>")),
              QStringLiteral("<###20###img999>"));
    EXPECT_EQ(app().codeInfoMapForSetWithName(QString()), nullptr);
    EXPECT_EQ(app().codeInfoMapForSetWithName(QStringLiteral("nope")), nullptr);
    const MCSmilesHelper::CodeInfoMap* map = app().codeInfoMapForSetWithName(QStringLiteral("tivra"));
    ASSERT_TRUE(map);
    for (int i = 1; i < map->sortedKeys.size(); ++i) {
        EXPECT_GE(map->sortedKeys[i - 1].size(), map->sortedKeys[i].size());
    }
}

TEST(SmilesHelperTest, DecodingAndEncodingCases) {
    const std::pair<const char*, const char*> decoded[] = {
        // A number no emoticon has: its alternative text.
        {"<SMILE>id=99 alt='нет'</SMILE>", "нет"},
        // An alternative text with "<" is no markup.
        {"<SMILE>id=426 alt='<b>'</SMILE>", "<SMILE>id=426 alt='<b>'</SMILE>"},
        // Every occurrence.
        {"a <SMILE>id=426 alt='x'</SMILE> b <SMILE>id=426 alt='x'</SMILE>", "a :) b :)"},
        {"  \n ", ""},
    };
    for (const auto& [in, out] : decoded) {
        EXPECT_EQ(app().decodeSmilesFromText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
    // The longer code first (":-)" holds ":)", "8-)" is not "8)" after "-"); white space only is empty.
    EXPECT_EQ(app().encodeSmilesFromText(QStringLiteral(":-) 8-)")),
              QStringLiteral("<SMILE>id=426 alt=':Улыбаюсь:'</SMILE> <SMILE>id=409 alt=':Я круче:'</SMILE>"));
    EXPECT_EQ(app().encodeSmilesFromText(QStringLiteral(" \t")), QString());
    EXPECT_EQ(
        MCTextImAgent::prepareMsgText(QStringLiteral("&lt;SMILE&gt;id=426 alt='x'&lt;/SMILE&gt; &amp;lt;")),
        QStringLiteral(":) &lt;"));
}

// Without the list of sets, both only trim.
TEST(SmilesHelperTest, WithoutTheListOfSetsOnlyTrims) {
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("smiles_sets.plist")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><dict><key>tivra</key>");
    broken.close();
    for (const QString& folder : {dir.filePath(QStringLiteral("none")), dir.path()}) {
        const MCSmilesHelper helper(folder);
        EXPECT_TRUE(helper.smilesSets().isEmpty());
        EXPECT_EQ(helper.decodeSmilesFromText(QStringLiteral(" <SMILE>id=426 alt='x'</SMILE> ")),
                  QStringLiteral("<SMILE>id=426 alt='x'</SMILE>"));
        EXPECT_EQ(helper.encodeSmilesFromText(QStringLiteral(" :-) ")), QStringLiteral(":-)"));
    }
}

} // namespace
