/*
 * Checks how the sign-up web requests are formed and how response text reaches their owner; no
 * test waits for a server. The first test goes through WEBRequestHelpers, which builds addresses
 * on the host given to its constructor and refuses types outside its table. The other two build
 * WEBRequest directly: one compares the address and body it derives from a URL, data and method,
 * the other passes text to processResponseString in place of a network answer.
 */
#include "Classes/accounts/signup/webrequest.h"

#include <gtest/gtest.h>

namespace {

using accounts::WEBRequest;
using accounts::WEBRequestHelpers;

TEST(SignUpRequests, TheTableHoldsSixTypesOnTheWebHostAndTheGeoRequestIsAPlainGet) {
    WEBRequestHelpers helpers(QUrl(QStringLiteral("https://web.example.test")));
    // 0 and 7 lie just outside the range of types, so a good URL does not help them. Type 1 is
    // within the range and is refused for its empty URL alone.
    EXPECT_FALSE(helpers.addDataItem(0, QStringLiteral("https://x"), {}, 1, 1, false));
    EXPECT_FALSE(helpers.addDataItem(7, QStringLiteral("https://x"), {}, 1, 1, false));
    EXPECT_FALSE(helpers.addDataItem(1, QString(), {}, 1, 1, false));
    EXPECT_FALSE(helpers.getDataForType(7));
    EXPECT_FALSE(helpers.createWEBRequest(7, QStringLiteral("a=1")));
    const accounts::WEBRequestData* normalise =
        helpers.getDataForType(WEBRequestHelpers::NormalizePhoneNumber);
    ASSERT_TRUE(normalise);
    EXPECT_EQ(normalise->url, QStringLiteral("https://web.example.test/smsreg/normalizePhoneNumber.php"));

    const std::unique_ptr<WEBRequest> geo = helpers.sendCurrentCountryCodeRequestAsync();
    ASSERT_TRUE(geo);
    EXPECT_TRUE(geo->shouldUseGetMethod());
    // Only the host comes from the helper's base URL: that was given as https, yet this address is
    // plain http.
    EXPECT_EQ(geo->sUrl(), QStringLiteral("http://web.example.test/geoip/srv/gt/gt.php?details=all"));
    EXPECT_TRUE(geo->sUrlData().isEmpty());
    EXPECT_EQ(geo->timeoutSystem, 30);
    EXPECT_EQ(geo->timeoutCustom, 40);
    // Sending starts nothing and reports success; no answer comes, so no country.
    EXPECT_EQ(geo->sendRequest(), 0);
    EXPECT_FALSE(geo->responseDataDictionary());
    EXPECT_FALSE(helpers.sendCurrentCountryCodeRequest());
}

TEST(SignUpRequests, APostTakesItsBodyFromTheDataOrFromTheQuery) {
    const QString endpoint = QStringLiteral("https://web.example.test/smsreg/attachPhoneNumber.php");
    const struct {
        QString url;
        QString data;
        bool get;
        QString address;
        QString body;
    } cases[] = {
        // Parameters in the URL of a POST move to the body.
        {endpoint + QStringLiteral("?a=1&b=2"), {}, false, endpoint, QStringLiteral("a=1&b=2")},
        // A whole signed URL of the endpoint as the data (in any case): its query is the body.
        {endpoint, QStringLiteral("HTTPS://WEB.EXAMPLE.TEST/smsreg/attachPhoneNumber.php?sig=x&ts=5"), false,
         endpoint, QStringLiteral("sig=x&ts=5")},
        {endpoint, QStringLiteral("k=1&f=json"), false, endpoint, QStringLiteral("k=1&f=json")},
        // A GET keeps its URL whole.
        {endpoint + QStringLiteral("?a=1"), {}, true, endpoint + QStringLiteral("?a=1"), {}},
    };
    // The body is compared in each case, so the GET row also proves that a=1 stays in the URL and
    // is not copied to the body as well.
    for (const auto& c : cases) {
        const WEBRequest request(c.url, c.data, c.get);
        EXPECT_EQ(request.sUrl(), c.address) << c.url.toStdString() << " " << c.data.toStdString();
        EXPECT_EQ(request.sUrlData(), c.body) << c.url.toStdString() << " " << c.data.toStdString();
    }
}

TEST(SignUpRequests, AnAnswerIsHandedOnParsedOrRaw) {
    std::optional<QVariantMap> parsed;
    int answers = 0;
    WEBRequest request(QStringLiteral("https://web.example.test/x"), {}, false,
                       {[&](const std::optional<QVariantMap>& r) {
                            parsed = r;
                            ++answers;
                        },
                        {},
                        {}});
    request.processResponseString(QStringLiteral(R"({"countryISO":"RU"})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value(QStringLiteral("countryISO")).toString(), QStringLiteral("RU"));
    // The handler must run for unreadable text too. The count of two shows one call per response,
    // and the empty optional shows that the map of the first answer was not handed over again.
    request.processResponseString(QStringLiteral("<html>"));
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(parsed); // not JSON: the owner hears of an empty answer

    WEBRequest raw(QStringLiteral("https://web.example.test/x"), {}, true);
    // The flag has to be set before the text is processed. This request has no handlers, so the
    // unparsed text is read back from the request itself.
    raw.shouldUseRawResponse = true;
    raw.processResponseString(QStringLiteral("plain"));
    EXPECT_EQ(raw.rawDataResponse(), QStringLiteral("plain"));
}

} // namespace
