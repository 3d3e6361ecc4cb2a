// A stored node read by the quick reader must come back exactly as the stream reads it: for well-formed
// bytes (the quick reader takes them) and for damaged or cut ones (it declines and the stream decides).
#include "mprotolib/improfileslib/imcontactbase.h"
#include "mprotolib/improfileslib/storedfields.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "profilestestsupport.h"

namespace {

// Gives the tests two routes from bytes to a node: the stream alone, and readStoredChild, which
// tries the quick reader first. Two nodes are compared by storing both again and matching the
// bytes. The nodes made by these helpers belong to the fixture's profile, so a test for another
// kind of profile has to spell the routes out itself.
class StoredFormTest : public ProfileTest {
protected:
    // A handle that gives no access yields empty bytes, so two null handles would compare as
    // equal. Callers therefore establish that the handles are set, or that both routes agree on
    // it, before they compare forms.
    QByteArray storedForm(const IMContactHandle& node) {
        IMContactHandle::SafeAccessAs<IIMContact> c(&node);
        return c ? objectToByteArray(*c->base()) : QByteArray();
    }
    // The stream's reading, or null when it fails.
    IMContactHandle viaStream(const QByteArray& bytes) {
        // A fresh node for each call: a read that fails halfway leaves its partial fields on a
        // node that is dropped here, and the caller sees null.
        IMContactHandle node = profile->createContact();
        IMContactHandle::SafeAccessAs<IIMContact> c(&node);
        return objectFromByteArray(*c->base(), bytes) ? node : IMContactHandle();
    }
    // This route includes the fallback to the stream, so a good result does not show that the
    // quick reader did the work. quickReaderTakes answers that separately.
    IMContactHandle viaStoredChild(const QByteArray& bytes) {
        IMContactHandle reader = profile->createContact();
        IMContactHandle::SafeAccessAs<IIMContact> c(&reader);
        return c->base()->readStoredChild(bytes);
    }
    // Calls the quick reader with no fallback behind it: false means that it declined the bytes,
    // not that they are unreadable.
    bool quickReaderTakes(const QByteArray& bytes) {
        IMContactHandle node = profile->createContact();
        IMContactHandle::SafeAccessAs<IIMContact> c(&node);
        StoredFields object(bytes);
        return c->base()->readStoredForm(object);
    }

    // A contact with every stored field set, null and empty texts side by side, and a group holding it
    // and a conference.
    IMContactHandle richGroup() {
        IMContactHandle group = profile->createContact();
        {
            IMContactHandle::SafeAccessAs<MMPContact> g(&group);
            g->setDisplayName("Друзья");
            g->setGroupId(3);
            g->addFlags(ContactFlags::Group | ContactFlags::Confirmed);
        }
        IMContactHandle anna = profile->createContact();
        {
            IMContactHandle::SafeAccessAs<MMPContact> c(&anna);
            c->setEmail("anna@example.test");
            c->setDisplayName("Анна Каренина");
            c->setLastEnteredTextToChat("черновик");
            // The quarter second is exact in binary, so a detour through an integer or a text
            // would show as a difference.
            c->setLastAlarmSendTime(1700000000.25);
            c->setCardTime(1700000001);
            c->setBirthDate(QDate(1990, 5, 17));
            c->setGroupId(3);
            c->setKvimFlags(0x03000004);
            c->setServerKvimFlags(1);
            c->setId(21);
            // The largest 32-bit value, and the same bits with which QDataStream marks a null
            // string, so a reader out of step by one field would take it for something else.
            c->setId1(0xFFFFFFFF);
            c->setId2(7);
            c->setTime(1234);
            c->setComSupport(0x4800);
            c->addMmpFlags(0x2);
            c->setPhones("79001112233,79004445566");
            // Empty but not null, while the blog status below is null. QDataStream writes length 0
            // for the first and 0xFFFFFFFF for the second, and a reader must keep them apart.
            c->setAnketaPhones(QString(""));
            c->setUserAgent("client=\"x\"");
            c->setBlogStatus({});
            // The length is given because the first byte is zero: taken as a C string, the array
            // would come out empty.
            c->setField18(QByteArray("\x00\x01\xFF", 3));
            c->setUnicodeName(true);
            c->setSex(2);
            // InfoQueued is set so that the test can show it missing after the read.
            c->addFlags(ContactFlags::AwaitingAuth | ContactFlags::InfoQueued);
        }
        IMContactHandle room = profile->createContact();
        {
            IMContactHandle::SafeAccessAs<MMPContact> c(&room);
            c->setEmail("room@chat.example.test");
            c->setDisplayName("Комната");
            c->setKvimFlags(KvimFlags::Conference);
            c->chat()->setMembers({"anna@example.test", "me@example.test"});
            c->chat()->setMembersKnown(true);
            // Empty but not null, beside Anna's three bytes and the group's field, which is left
            // unset.
            c->setField18(QByteArray(""));
        }
        IMContactBase::appendContact(group, anna);
        IMContactBase::appendContact(group, room);
        return group;
    }
};

TEST_F(StoredFormTest, TheQuickReaderReadsAWellFormedNodeAsTheStreamDoes) {
    const IMContactHandle group = richGroup();
    const QByteArray bytes = storedForm(group);
    // Checked first, since the comparisons below would also pass if the quick reader declined
    // everything and the stream did the reading.
    ASSERT_TRUE(quickReaderTakes(bytes));
    ASSERT_TRUE(quickReaderTakes(storedForm(profile->createContact()))); // an empty node too

    const IMContactHandle quick = viaStoredChild(bytes);
    const IMContactHandle stream = viaStream(bytes);
    ASSERT_TRUE(quick);
    ASSERT_TRUE(stream);
    EXPECT_EQ(storedForm(quick), storedForm(stream));
    IMContactHandle::SafeAccessAs<MMPContact> q(&quick);
    IMContactHandle::SafeAccessAs<MMPContact> s(&stream);
    // Compared apart from the stored forms: a flag that is not written would make no difference
    // there.
    EXPECT_EQ(q->flags(), s->flags());
    const IMContactHandle anna = q->contactFromUid("anna@example.test");
    IMContactHandle::SafeAccessAs<MMPContact> a(&anna);
    ASSERT_TRUE(a);
    // The children have to point to the node just read, not to the group that was stored.
    EXPECT_EQ(a->base()->parentGroup(), q.object());
    EXPECT_EQ(a->birthDate(), QDate(1990, 5, 17));
    EXPECT_DOUBLE_EQ(a->lastAlarmSendTime(), 1700000000.25);
    // Both halves are needed, as isEmpty() is true for a null text too.
    EXPECT_TRUE(a->anketaPhones().isEmpty() && !a->anketaPhones().isNull());
    EXPECT_TRUE(a->blogStatus().isNull());
    EXPECT_FALSE(a->hasFlag(ContactFlags::InfoQueued)); // a session's state is not read back
    const IMContactHandle room = q->contactFromUid("room@chat.example.test");
    IMContactHandle::SafeAccessAs<MMPContact> r(&room);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->chat()->members(), (QList<QString>{"anna@example.test", "me@example.test"}));
}

// A UVO group holding a contact with every stored field set.
TEST_F(StoredFormTest, AUvoNodeReadsQuicklyAsTheStreamReadsIt) {
    // VAVContact nodes need a profile of their own kind. It is declared before the handles, so
    // they are destroyed before it.
    VAVProfile uvo(IMProfilesManager::instance()->vavFactory(), QMThreadsPool::instance()->currentThread());
    IMContactHandle group = uvo.createContact();
    IMContactHandle::SafeAccessAs<VAVContact>(&group)->setName("Коллеги");
    IMContactHandle olga = uvo.createContact();
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&olga);
        c->setUid("1234567");
        c->setName("Ольга");
        c->setDisplayId("olga");
        c->setFriendly(QString(""));
        c->setUserType("user");
        c->setService("uvo");
        c->setGroupId(5);
        c->setSmart(2);
        c->setSmsNumber("+79001112233");
        c->setPhones("79001112233");
        c->setWorkNumber("74950000000");
        c->setPhoneNumber("79004445566");
        c->setMoodIcon("3");
        c->setMoodTitle("Отдыхаю");
        c->setPermitFlags(true, false, true);
        c->setVoice(true);
        c->setLastEnteredTextToChat("привет");
    }
    IMContactBase::appendContact(group, olga);
    QByteArray bytes;
    {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        bytes = objectToByteArray(*g->base());
        StoredFields object(bytes);
        IMContactHandle node = uvo.createContact();
        IMContactHandle::SafeAccessAs<IIMContact> n(&node);
        // The whole form must be taken without the fallback; the loop below cannot tell which
        // reader produced its result.
        ASSERT_TRUE(n->base()->readStoredForm(object));
    }
    IMContactHandle::SafeAccessAs<IIMContact> reader(&group);
    // The whole form, the form without its last byte and its first half. The test does not say
    // which of them must fail, only that both routes agree.
    for (qsizetype size : {bytes.size(), bytes.size() - 1, bytes.size() / 2}) {
        const QByteArray input = bytes.left(size);
        const IMContactHandle quick = reader->base()->readStoredChild(input);
        IMContactHandle stream = uvo.createContact();
        bool read = false;
        {
            IMContactHandle::SafeAccessAs<IIMContact> s(&stream);
            read = objectFromByteArray(*s->base(), input);
        }
        ASSERT_EQ(bool(quick), read) << size;
        if (quick) {
            EXPECT_EQ(storedForm(quick), storedForm(stream)) << size;
        }
    }
}

TEST_F(StoredFormTest, CutOrDamagedBytesReadAsTheStreamReadsThem) {
    const QByteArray bytes = storedForm(richGroup());
    QList<QByteArray> inputs;
    // Prefixes from empty up to one byte short. With the two changes for each byte below, a form
    // of 300 bytes gives 300 + 600 = 900 inputs.
    for (qsizetype size = 0; size < bytes.size(); ++size)
        inputs.append(bytes.left(size));
    // Each byte set to 0xFF and to 0: lengths that run past their level, null markers, odd string
    // lengths, counts of children that are not there.
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        for (char value : {'\xFF', '\0'}) {
            // A copy for each change, so that one input differs from the good form in at most one
            // byte.
            QByteArray damaged = bytes;
            damaged[at] = value;
            inputs.append(damaged);
        }
    }
    for (const QByteArray& input : inputs) {
        const IMContactHandle quick = viaStoredChild(input);
        const IMContactHandle stream = viaStream(input);
        ASSERT_EQ(bool(quick), bool(stream)) << input.toHex().constData();
        // Some damaged inputs still read, for example when the byte lies inside a text; then both
        // routes must have read the same wrong value.
        if (quick) {
            ASSERT_EQ(storedForm(quick), storedForm(stream)) << input.toHex().constData();
        }
    }
}

// Under the sanitizers' allocation limits this failed: the list reader reserved room for the count.
TEST(StoredChat, AForgedMemberCountReadsNoMembersAndAsksForNoRoom) {
    MMPChat chat;
    chat.setMembers({"anna@example.test", "me@example.test"});
    chat.setTitle("Комната");
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(kQMDataStreamVersion);
        chat.write(out);
    }
    // The member list comes first in the chat's form and opens with a four-byte big-endian count.
    // The 2 there becomes 0x7FFFFFF0, which is 2147483632, while the bytes behind it stay as they
    // were.
    bytes.replace(0, 4, QByteArray("\x7F\xFF\xFF\xF0", 4));
    QDataStream in(bytes);
    in.setVersion(kQMDataStreamVersion);
    MMPChat read;
    read.read(in);
    // The two real addresses are still in the bytes, so an empty list shows that the reader gave
    // up the list as a whole instead of keeping what it had read.
    EXPECT_TRUE(read.members().isEmpty());
}

} // namespace
