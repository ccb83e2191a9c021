/*
 * Checks that a message's payload has one owner at a time and is freed on every path: posted,
 * sent, taken, ignored, or aimed at a target that is null or gone. Tracked counts its live copies,
 * and Receiver records what reaches OnMessage and on which thread. Posted messages wait in Qt's
 * event queue until drainEvents runs, while sent ones arrive within the call.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinMessage.h"

namespace {

// Counts live copies, so a payload that is neither taken nor freed shows up.
struct Tracked {
    // Every constructor adds one and the destructor takes one off. A moved-from object counts too
    // until it is destroyed, so temporaries balance out.
    static inline int alive = 0;
    int value = 0;
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(const Tracked& o) : value(o.value) { ++alive; }
    Tracked(Tracked&& o) noexcept : value(o.value) { ++alive; }
    ~Tracked() { --alive; }
};

class Receiver : public MessageWindow<QObject> {
public:
    bool takePayload = false;
    std::vector<Message> seen;  // messages as they arrived, payload removed
    std::vector<int> taken;     // values of payloads taken
    Qt::HANDLE thread = nullptr;
    LRESULT answer = 0;

protected:
    // Returns answer plus wParam, so a caller can tell that its own message was handled: 100 and 5
    // give 105.
    LRESULT OnMessage(Message& m) override {
        thread = QThread::currentThreadId();
        if (takePayload)
            if (auto t = m.take<Tracked>())
                taken.push_back(t->value);
        // Copies only the plain fields. A payload that was not taken stays in m and is freed along
        // with it.
        seen.push_back(Message{m.msg, m.wParam, m.lParam, nullptr});
        return answer + m.wParam;
    }
};

void drainEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class WinMessageTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::alive = 0; }
    // Delivers what is still queued, so that nothing carries over into the next test.
    void TearDown() override { drainEvents(); }
};

}  // namespace

TEST_F(WinMessageTest, PostedPayloadIsFreedWhateverHappensToIt) {
    struct Case {
        const char* name;
        bool deleteTarget;  // the window is gone before the message is delivered
        bool nullTarget;
        bool receiverTakes;
        int expectTaken;
    };
    const Case cases[] = {
        {"target destroyed before delivery", true, false, false, 0},
        {"null target", false, true, false, 0},
        {"delivered, not taken", false, false, false, 0},
        {"delivered and taken", false, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracked::alive = 0;
        auto receiver = std::make_unique<Receiver>();
        receiver->takePayload = c.receiverTakes;
        std::vector<int> taken;
        // The temporary is gone when this statement ends, which leaves the queued copy as the only
        // one alive.
        PostMessageWith(c.nullTarget ? nullptr : receiver.get(), WM_PLAYPANEL, 1, 2, Tracked(7));
        if (c.deleteTarget) {
            EXPECT_EQ(Tracked::alive, 1);  // still queued, still owned by the event
            // Qt drops the events still pending for an object when it is destroyed, and the
            // payload goes with them.
            receiver.reset();
        }
        drainEvents();
        // In the destroyed case there is no receiver left to ask, and taken stays empty, as
        // expected.
        if (receiver)
            taken = receiver->taken;
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_EQ(static_cast<int>(taken.size()), c.expectTaken);
    }
}

TEST_F(WinMessageTest, TakeHandsOverOnlyTheRightType) {
    // The temporary has been destroyed by the next line, so the count of 1 below is the payload's
    // own value.
    Message m{WM_GPSDATA, 0, 0, std::make_unique<PayloadOf<Tracked>>(Tracked(5))};
    EXPECT_EQ(m.take<std::string>(), nullptr);
    EXPECT_NE(m.payload, nullptr) << "a wrong-type take must leave the payload";
    EXPECT_EQ(Tracked::alive, 1);

    std::unique_ptr<Tracked> t = m.take<Tracked>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value, 5);
    EXPECT_EQ(m.payload, nullptr);
    EXPECT_EQ(Tracked::alive, 1) << "the taken value is the only copy left";
    EXPECT_EQ(m.take<Tracked>(), nullptr) << "a payload is taken once";
    t.reset();
    EXPECT_EQ(Tracked::alive, 0);

    Message empty{WM_GPSDATA, 0, 0, nullptr};
    EXPECT_EQ(empty.take<Tracked>(), nullptr);
}

TEST_F(WinMessageTest, SendMessageDeliversAtOnceAndReturnsTheResult) {
    Receiver receiver;
    receiver.answer = 100;
    EXPECT_EQ(SendMessage(&receiver, WM_DEVSEL, 5, 9), 105);
    ASSERT_EQ(receiver.seen.size(), 1u);
    EXPECT_EQ(receiver.seen[0].msg, WM_DEVSEL);
    EXPECT_EQ(receiver.seen[0].lParam, 9);

    EXPECT_EQ(SendMessage(nullptr, WM_DEVSEL, 5, 9), 0);
    QObject plain;  // no message map: nobody answers
    EXPECT_EQ(SendMessage(&plain, WM_DEVSEL, 5, 9), 0);

    // A sent payload not taken by the handler is freed when the call returns.
    SendMessage(&receiver, WM_PLAYPANEL, 0, 0, std::make_unique<PayloadOf<Tracked>>(Tracked(1)));
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(WinMessageTest, PostFromWorkerArrivesInOrderOnTheTargetsThread) {
    Receiver receiver;
    receiver.takePayload = true;
    QThread* worker = QThread::create([&receiver] {
        for (int i = 0; i < 50; ++i)
            PostMessageWith(&receiver, WM_HTTP_RESULT, i, 0, Tracked(i));
    });
    worker->start();
    // This thread runs no event loop while it waits, so all 50 messages are still queued when seen
    // is checked.
    worker->wait();
    delete worker;
    EXPECT_TRUE(receiver.seen.empty()) << "nothing is delivered on the worker's thread";
    drainEvents();
    ASSERT_EQ(receiver.seen.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        // wParam and the payload carry the same number, so a message out of order or paired with
        // another's payload would show up.
        EXPECT_EQ(receiver.seen[i].wParam, i);
        EXPECT_EQ(receiver.taken[i], i);
    }
    EXPECT_EQ(receiver.thread, QThread::currentThreadId());
    receiver.taken.clear();
    EXPECT_EQ(Tracked::alive, 0);
}
