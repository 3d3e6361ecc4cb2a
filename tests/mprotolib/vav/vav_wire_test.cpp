// Signing, reading of answers and events, and the small text conversions of the UVO stack.
#include "mprotolib/vav/vavparser.h"
#include "mprotolib/vav/vavsigning.h"
#include "testnet/uvo/signing.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace MPL;

namespace {

QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

testnet::http::Pairs pairsOf(const QByteArray& query) {
    return testnet::http::parsePairs(query);
}

} // namespace

TEST(VavSigning, MatchesAReferenceDigestAndDerivesTheSessionKey) {
    const QByteArray signedText = signQueryHmacSha256(
        "POST", "http://127.0.0.1:1/smsreg/attachPhoneNumber.php",
        "a=tok&f=json&k=key&msisdn=79990000001&r=5&sms_code=1234&trans_id=t1&ts=1767000000", "sk==");
    EXPECT_TRUE(signedText.endsWith("&sig_sha256=2UuuG%2F3FESePbpuJrWa0ZO%2BlN%2BJlmBOag7PUUcQv2ec%3D"));
    EXPECT_EQ(sessionKeyFor(QStringLiteral("пароль"), QStringLiteral("secret")),
              QByteArray("Fy5g1/C/pBdEYwxQR1CJWvq7jNirM+lyiGETO7YWSiw="));
}

TEST(VavSigning, ServerAcceptsTheClientsSignatureAndRejectsTampering) {
    const QString url = QStringLiteral("http://127.0.0.1:9/yav/startSession");
    const VAVParams params = {{QStringLiteral("ts"), QStringLiteral("1767000000")},
                              {QStringLiteral("a"), QStringLiteral("token")},
                              {QStringLiteral("events"), QStringLiteral("im,presence")},
                              {QStringLiteral("language"), QStringLiteral("ru ru+х")}};
    const auto query = signedQuery("GET", url, params, "key");
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->startsWith("a=token&events=im%2Cpresence&language=ru%20ru%2B%D1%85&ts="));
    using testnet::uvo::SignatureCheck;
    EXPECT_EQ(testnet::uvo::checkSignature("GET", url, pairsOf(*query), "key"), SignatureCheck::Good);
    EXPECT_EQ(testnet::uvo::checkSignature("POST", url, pairsOf(*query), "key"), SignatureCheck::Bad);
    EXPECT_EQ(testnet::uvo::checkSignature("GET", url, pairsOf(*query), "other"), SignatureCheck::Bad);
    QByteArray tampered = *query;
    tampered.replace("im%2Cpresence", "im");
    EXPECT_EQ(testnet::uvo::checkSignature("GET", url, pairsOf(tampered), "key"), SignatureCheck::Bad);
}

TEST(VavSigning, RefusesValuesThatWouldBlurTheSignedText) {
    const VAVParams params = {{QStringLiteral("sms_code"), QStringLiteral("12&ts=1")}};
    EXPECT_FALSE(signedQuery("POST", QStringLiteral("http://127.0.0.1:9/x"), params, "key"));
}

TEST(VavParser, ReadsTheEnvelope) {
    const auto reply = parseReply(R"({"response":{"statusCode":401,"statusText":"no","statusDetailCode":3,
                                      "requestId":"7","data":{"x":1}}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(reply->detail, 3);
    EXPECT_EQ(reply->requestId, QStringLiteral("7"));
    EXPECT_EQ(reply->data.value(QLatin1String("x")).toInt(), 1);
}

TEST(VavParser, BadInputFailsWithAReason) {
    const char* bodies[] = {
        "",
        R"({"response":{"statusCode":200,"data":{})",    // truncated
        R"([1,2])",                                      // not an object
        R"({"answer":{}})",                              // no response
        R"({"response":{"statusText":"x"}})",            // no status
        R"({"response":{"statusCode":"200"}})",          // status as text
        R"({"response":{"statusCode":200,"data":[1]}})", // data not an object
        R"({"response":{"statusCode":1e300}})",          // out of range
    };
    for (const char* body : bodies) {
        QString why;
        EXPECT_FALSE(parseReply(body, &why)) << body;
        EXPECT_FALSE(why.isEmpty()) << body;
    }
}

TEST(VavParser, EventReadersCheckTypes) {
    struct Case {
        const char* data;
        std::function<bool(const QJsonObject&, QString*)> read;
    };
    const auto list = [](const QJsonObject& o, QString* e) { return bool(parseBuddyList(o, e)); };
    const auto im = [](const QJsonObject& o, QString* e) { return bool(parseIncomingMessage(o, false, e)); };
    const auto fetch = [](const QJsonObject& o, QString* e) { return bool(parseFetch(o, e)); };
    const auto start = [](const QJsonObject& o, QString* e) { return bool(parseStart(o, e)); };
    const Case bad[] = {
        {R"({"groups":"Friends"})", list},
        {R"({"groups":[{"name":"F","buddies":[{"yavId":{"a":1}}]}]})", list},
        {R"({"groups":[{"name":"F","buddies":[{"friendly":"no id"}]}]})", list},
        {R"({"groups":[{"name":"F","buddies":[{"yavId":"bob","lat":"north"}]}]})", list},
        {R"({"groups":[7]})", list},
        {R"({"source":"bob","message":"hi"})", im},
        {R"({"source":{"yavId":"bob"},"message":["hi"]})", im},
        {R"({"source":{},"message":"hi"})", im},
        {R"({"events":[{"seqNum":1}]})", fetch},
        {R"({"events":[{"type":"im","eventData":"x"}]})", fetch},
        {R"({"events":{}})", fetch},
        {R"({"yavsid":"s","fetchBaseURL":"u","myInfo":[]})", start},
        {R"({"fetchBaseURL":"u"})", start},
    };
    for (const Case& c : bad) {
        QString why;
        EXPECT_FALSE(c.read(json(c.data), &why)) << c.data;
        EXPECT_FALSE(why.isEmpty()) << c.data;
    }
    const Case good[] = {
        {R"({"groups":[{"name":"F","id":1,"buddies":[{"yavId":"bob","lat":1.5,"unknown":{}}]}]})", list},
        {R"({"groups":[]})", list},
        {R"({"source":{"yavId":"bob"},"message":"hi","msgId":"m-1","timestamp":5})", im},
        {R"({"sourceType":"sms","sender":"+7999","message":"hi"})", im},
        {R"({"events":[],"timeToNextFetch":0})", fetch},
    };
    for (const Case& c : good) {
        QString why;
        EXPECT_TRUE(c.read(json(c.data), &why)) << c.data << " " << why.toStdString();
    }
}

TEST(VavParser, BuddyListKeepsOrderCapabilitiesAndFallsBackToTheId) {
    const auto groups = parseBuddyList(json(R"({"groups":[
        {"name":"Friends","id":3,"buddies":[
            {"yavId":"bob","friendly":"","state":"online","moodTitle":"Работаю",
             "capabilities":["094613514C7F11D18222444553540000"]},
            {"yavId":"carol","friendly":"Carol"}]},
        {"name":"Work","id":4,"buddies":[]}]})"));
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 2);
    EXPECT_TRUE(groups->at(0).isGroup);
    EXPECT_EQ(groups->at(0).id, 3);
    ASSERT_EQ(groups->at(0).buddies.size(), 2);
    const VAVContactData& bob = groups->at(0).buddies[0];
    EXPECT_EQ(bob.friendly, QStringLiteral("bob"));
    EXPECT_EQ(bob.moodTitle, QStringLiteral("Работаю"));
    EXPECT_TRUE(bob.video);
    EXPECT_FALSE(bob.voice);
    EXPECT_EQ(groups->at(1).name, QStringLiteral("Work"));
}

TEST(VavParser, MessagesDecodeEntitiesAndSmsNamesItsSender) {
    const auto m = parseIncomingMessage(
        json(R"({"source":{"yavId":"bob"},"message":"a &lt;b&gt; &amp;amp; &quot;c&quot;","msgId":"m-9"})"),
        false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, QStringLiteral("a <b> &amp; \"c\""));
    EXPECT_EQ(m->sender, QStringLiteral("bob"));
    EXPECT_TRUE(m->fromWebIM);
    const auto sms = parseIncomingMessage(json(R"({"sourceType":"sms","sender":"+79990000001","message":"x",
                                                   "source":{"yavId":"bob"}})"),
                                          true);
    ASSERT_TRUE(sms);
    EXPECT_TRUE(sms->sms);
    EXPECT_TRUE(sms->offline);
    EXPECT_EQ(sms->sender, QStringLiteral("+79990000001"));
    EXPECT_EQ(encodeEntities(QStringLiteral("<a & b>")), QStringLiteral("&lt;a &amp; b&gt;"));
    EXPECT_EQ(decodeEntities(encodeEntities(QStringLiteral("x&amp;<>"))), QStringLiteral("x&amp;<>"));
}

TEST(VavParser, StateWordsAndCodes) {
    const std::pair<const char*, int> words[] = {{"online", 1},  {"idle", 1},     {"mobile", 1},
                                                 {"away", 3},    {"occupied", 4}, {"invisible", 5},
                                                 {"offline", 0}, {"notFound", 0}, {"", 0}};
    for (const auto& [word, code] : words) {
        EXPECT_EQ(statusFromWord(QLatin1String(word)), code) << word;
    }
    for (int code : {0, 1, 3, 4, 5}) {
        EXPECT_EQ(statusFromWord(wordFromStatus(code)), code);
    }
    // A mood is worn online.
    for (int code : {6, 17, 53}) {
        EXPECT_EQ(wordFromStatus(code), QStringLiteral("online")) << code;
    }
}

TEST(VavParser, FetchAddressMustBelongToTheConfiguredHost) {
    const QString base = QStringLiteral("http://127.0.0.1:4000/");
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:4000/yav/fetchEvents?yavsid=1&seqNum=2", true},
        {"http://127.0.0.1:4001/yav/fetchEvents?yavsid=1", false},
        {"https://127.0.0.1:4000/yav/fetchEvents?yavsid=1", false},
        {"http://evil.test:4000/yav/fetchEvents?yavsid=1", false},
        {"http://127.0.0.1:4000@evil.test/yav/fetchEvents?yavsid=1", false},
        {"http://user@127.0.0.1:4000/yav/fetchEvents?yavsid=1", false},
        {"http://127.0.0.1:4000/other/fetchEvents?yavsid=1", false},
        {"http://127.0.0.1:4000/yav/fetchEvents", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) {
        EXPECT_EQ(isFetchUrlOf(QLatin1String(url), base), ok) << url;
    }
}
