#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 in front of a server, on a thread of its own, for tests that break
// a link at a chosen moment: cut every link at once, hold or drop what goes one way, and act
// when a given text (or byte count) passes. Its rules apply to every link through it.
class LoopbackProxy {
public:
    enum class Way { ToServer, ToClient };
    // What the relay does with the bytes going one way.
    enum class Mode { Relay, Hold, Drop };
    // What a trigger does, from the first byte of what it matched: relay on, hold or drop that
    // way from there, or cut the link (the bytes before the match are relayed).
    enum class Act { Pass, Hold, Drop, Cut };

    LoopbackProxy(const QByteArray &host, quint16 port);
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy &) = delete;
    LoopbackProxy &operator=(const LoopbackProxy &) = delete;

    // 0 when the proxy could not listen.
    quint16 Port() const { return pPort; }

    // Closes every open link now, both ways (from a trigger's call: before anything more is
    // relayed); links made later are relayed. With reset the client's side gets a reset instead
    // of an orderly close, as from a server that crashed or a firewall that forgot the link.
    void Cut(bool reset = false);
    // Cuts every link and stops listening: to a client the server is gone for good.
    void Close();
    // Held bytes stay with the proxy (a later Relay sends them on); dropped bytes are gone.
    void SetMode(Way way, Mode mode);
    // Arms the one trigger: when text passes that way for the occurrence-th time (counted over
    // every link, also across reads), act, then call then on the relay thread (to kill a process
    // before anything else passes). Replaces the trigger armed before.
    void When(Way way, const QByteArray &text, int occurrence, Act act, std::function<void()> then = {});
    // Makes the armed trigger count only the copies of its text that follow a copy of this text
    // going this way (a commit's reply after an insert's, not after a read's).
    void After(Way way, const QByteArray &text);
    // The same at the count-th byte going that way.
    void AtByte(Way way, qint64 count, Act act, std::function<void()> then = {});
    // Hands every read going that way to the function and relays what it returns instead (each
    // read as it came, so a text the function looks for must not be split over reads): a server
    // that announces less than it has, for instance. Kept until Reset.
    void Rewrite(Way way, std::function<QByteArray(const QByteArray &)> rewrite);
    // For the next milliseconds every new link is closed as soon as it is made: a server that is
    // down for a moment (restarting) and then back.
    void RefuseFor(int milliseconds);
    // Back to a plain relay: links cut, modes Relay, trigger, counts, rewrites and refusal cleared.
    void Reset();

    bool Fired() const;
    // Waits until the trigger has fired or the time is up; whether it fired.
    bool WaitFired(int timeoutMs) const;
    qint64 Bytes(Way way) const;
    // From now on keeps what passes either way, in the order the relay took it in, for a test
    // that reads the dialogue as a transcript (Reset clears it and stops keeping).
    void Record();
    struct Chunk {
        Way way;
        QByteArray bytes;
    };
    std::vector<Chunk> Transcript() const;
    // What the record holds of one way, joined.
    QByteArray Recorded(Way way) const;
    int Links() const;
    // Links closed at once while refusing.
    int Refused() const;

private:
    struct Link {
        int fd[2]; // [Way::ToServer] reads from the client, [Way::ToClient] from the server
        QByteArray held[2];
    };
    struct Trigger {
        bool armed = false;
        Way way = Way::ToServer;
        QByteArray text;
        qint64 atByte = -1;
        int remaining = 0;
        Act act = Act::Pass;
        std::function<void()> then;
        QByteArray tail; // the end of what passed, for a text split over reads
        Way afterWay = Way::ToServer;
        QByteArray after;
        QByteArray afterTail;
        bool afterSeen = false;
    };

    int Upstream() const;
    void Run();
    void Wake() const;
    // Relays one read; false when the link is to be closed.
    bool Pass(Link &link, Way way, QByteArray bytes, std::vector<std::function<void()>> &calls);
    bool Write(Link &link, Way way, const QByteArray &bytes);
    void CloseAll(bool reset = false);
    // The offset in bytes where the trigger fires, or -1.
    qsizetype Match(Way way, const QByteArray &bytes);
    void Arm(Trigger trigger);

    QByteArray pHost;
    quint16 pUpstreamPort = 0;
    quint16 pPort = 0;
    int pListener = -1;
    int pWake[2] = {-1, -1};
    std::thread pThread;

    mutable std::mutex pLock;
    mutable std::condition_variable pChanged;
    std::vector<Link> pLinks;
    Mode pMode[2] = {Mode::Relay, Mode::Relay};
    std::function<QByteArray(const QByteArray &)> pRewrite[2];
    Trigger pTrigger;
    bool pFired = false;
    bool pCutAsked = false;
    bool pResetAsked = false;
    bool pStop = false;
    qint64 pBytes[2] = {0, 0};
    bool pRecording = false;
    std::vector<Chunk> pTranscript;
    int pLinkCount = 0;
    std::chrono::steady_clock::time_point pRefuseUntil;
    int pRefused = 0;
};
