// The conversation screen's costs: opening a chat (its newest page on screen) with 100 and with 100,000
// stored messages, which should cost the same, one keystroke in the text field with 5,000 rows loaded,
// and the memory of an open chat that keeps receiving texts. Each iteration runs the event loop until
// the screen has drawn.
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/chattextview.h"
#include "Classes/chat/screen/chatviewcontroller.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/store/messagedatabase.h"
#include "platform/foundation/appfolders.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

namespace {

const QString kPid = QStringLiteral("me@example.test|mmp|anna@example.test");

// Whatever main() runs these, they draw off screen with one application object.
void ensureApplication() {
    // The chats' files go to a folder of the run's own, never the user's.
    static QTemporaryDir data;
    static const bool folders = [] {
        platform::AppFolders::setDataDir(data.path());
        return true;
    }();
    Q_UNUSED(folders);
    if (QCoreApplication::instance()) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "chatscreen_bench";
    static char* argv[] = {name, nullptr};
    // Made for the whole run and never destroyed: ending it after the library's own objects at exit
    // would take them down in the wrong order.
    new QApplication(argc, argv);
}

// A store of `count` texts of one chat, made once per size for the whole run.
struct ChatStore {
    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<KVMessageManager> manager;

    explicit ChatStore(int count) {
        store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
        store->open();
        const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        store->write([&](MessageDatabase::Transaction& tx) {
            for (int i = 0; i < count; ++i) {
                KVMessage m;
                m.localId = std::uint64_t(1 + i);
                m.type = 100;
                m.state = 2;
                m.result = 200;
                m.time = t0.addSecs(i * 30);
                m.text = QStringLiteral("Сообщение номер %1, чтобы строка была похожа на настоящую").arg(i);
                m.peerBuddyPID = kPid;
                m.wasRead = true;
                m.outgoing = i % 3 == 0;
                if (!tx.insert(m)) {
                    return false;
                }
            }
            return true;
        });
        manager = std::make_unique<KVMessageManager>(store);
    }
    void use() { ConversationModel::setStoreForTesting(store, manager.get()); }
};

ChatStore& storeOf(int count) {
    static std::map<int, std::unique_ptr<ChatStore>> stores;
    auto& s = stores[count];
    if (!s) {
        s = std::make_unique<ChatStore>(count);
    }
    return *s;
}

BuddyPtr anna() {
    auto buddy = std::make_shared<Buddy>(QStringLiteral("anna@example.test"), IMContactHandle());
    buddy->updateInfo({{QStringLiteral("pid"), kPid}, {QStringLiteral("friendly"), QStringLiteral("Anna")}});
    return buddy;
}

// The window with one open chat.
struct OpenChat {
    platform::ui::Window window;
    chatscreen::ChatViewController* screen;

    explicit OpenChat(const BuddyPtr& buddy) {
        window.resize(360, 640);
        screen = new chatscreen::ChatViewController(buddy);
        window.setRootScreen(new platform::ui::NavigationStack(screen));
        window.show();
        while (!screen->isAppeared()) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
};

void BM_OpenChat(benchmark::State& state) {
    ensureApplication();
    platform::ui::InstantAnimations instant;
    ChatStore& store = storeOf(int(state.range(0)));
    store.use();
    const BuddyPtr buddy = anna();
    // The chat exists, as it does once the app has started: opening it is what is measured.
    ConversationModelCollection::resetForTesting();
    const ConversationModelPtr model = ConversationModelCollection::collection()->addModelForBuddy(buddy);
    for (auto _ : state) {
        auto chat = std::make_unique<OpenChat>(buddy);
        benchmark::DoNotOptimize(chat->screen->presenter()->rowCount());
        // Closing is not part of opening; the next opening starts from an unloaded history again.
        state.PauseTiming();
        chat.reset();
        QCoreApplication::processEvents();
        model->unloadHistory();
        state.ResumeTiming();
    }
    ConversationModelCollection::resetForTesting();
    ConversationModel::setStoreForTesting(nullptr, nullptr);
}
BENCHMARK(BM_OpenChat)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_KeystrokeWith5000Rows(benchmark::State& state) {
    ensureApplication();
    platform::ui::InstantAnimations instant;
    ChatStore& store = storeOf(5000);
    store.use();
    ConversationModelCollection::resetForTesting();
    OpenChat chat(anna());
    while (chat.screen->presenter()->hasEarlierMessages()) {
        chat.screen->loadEarlierClicked();
    }
    chat.screen->showKeyboard();
    chatscreen::ChatTextView* field = chat.screen->inputPanel()->textView();
    int typed = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
        QCoreApplication::processEvents();
        if (++typed % 200 == 0) {
            state.PauseTiming();
            field->setText({});
            state.ResumeTiming();
        }
    }
    state.counters["rows"] = chat.screen->presenter()->rowCount();
    ConversationModelCollection::resetForTesting();
    ConversationModel::setStoreForTesting(nullptr, nullptr);
}
BENCHMARK(BM_KeystrokeWith5000Rows)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The process's resident memory now, in KiB.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// One open chat on screen receiving 600 texts, one block each, as the message engine announces them once
// stored: the memory after the first tenth (a minute, at one text a second) against the memory at the
// end. TIVRA_CHAT_PACE_MS sets the pause between texts (0 by default; 1000 gives ten minutes).
void BM_OpenChatReceivingTexts(benchmark::State& state) {
    ensureApplication();
    platform::ui::InstantAnimations instant;
    const int total = int(state.range(0));
    const int paceMs = qEnvironmentVariableIntValue("TIVRA_CHAT_PACE_MS");
    for (auto _ : state) {
        ChatStore store(100);
        store.use();
        ConversationModelCollection::resetForTesting();
        OpenChat chat(anna());
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        qint64 firstTenth = 0;
        QElapsedTimer pace;
        pace.start();
        for (int i = 0; i < total; ++i) {
            KVMessage m;
            m.localId = std::uint64_t(1000 + i);
            m.type = 100;
            m.state = 2;
            m.result = 200;
            m.time = t0.addMSecs(i);
            m.text = QStringLiteral("Входящее сообщение номер %1, обычной длины для переписки").arg(i);
            m.peerBuddyPID = kPid;
            store.store->write([&](MessageDatabase::Transaction& tx) { return tx.insert(m); });
            const QVariantList incoming{QVariantMap{{QStringLiteral("localId"), qulonglong(m.localId)}}};
            platform::NotificationCenter::instance().post(
                kOnMsgBlockReceivedNotification, nullptr,
                {{QStringLiteral("content"),
                  QVariantMap{{kPid, QVariantMap{{msginfo::kNewIncomingMessages, incoming}}}}}});
            do {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } while (pace.elapsed() < qint64(i + 1) * paceMs);
            if (i + 1 == total / 10) {
                firstTenth = residentKiB();
            }
        }
        const qint64 end = residentKiB();
        state.counters["rows_at_end"] = chat.screen->presenter()->rowCount();
        state.counters["rss_first_tenth_MiB"] = double(firstTenth) / 1024.0;
        state.counters["rss_end_MiB"] = double(end) / 1024.0;
        state.counters["end_to_first_tenth"] = firstTenth > 0 ? double(end) / double(firstTenth) : 0;
    }
    ConversationModelCollection::resetForTesting();
    ConversationModel::setStoreForTesting(nullptr, nullptr);
}
BENCHMARK(BM_OpenChatReceivingTexts)->Arg(600)->Arg(1800)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
