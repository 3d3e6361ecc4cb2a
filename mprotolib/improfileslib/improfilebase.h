// The profile state that both networks share and the work done on it: the contact tree (groups holding
// contacts) with its lock, capture and merge brackets that report each change once, the contact-list
// file, the save and typing timers, the profile flags and the usage counters. One per profile; the tree
// is changed on "mpl", read from any thread under the tree lock.
#pragma once

#include "mprotolib/improfileslib/contactlistdiff.h"
#include "mprotolib/improfileslib/contactplaceindex.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "platform/foundation/clock.h"
#include "qmlib/combaselib/streams/qmextdatastream.h"
#include "qmlib/combaselib/threads/qmrequest.h"

#include <QSet>
#include <memory>
#include <mutex>
#include <optional>

class QMEmbeddedThread;

class IMProfileBase : public TSLRequestsManager, public QMExtDataStreamBase {
public:
    // Delay of a save after a temporary contact and after a received list.
    static constexpr int kSaveAfterTemporaryMs = 1;
    static constexpr int kSaveAfterListMs = 1500;
    static constexpr int kTypingCheckMs = 5000;
    // The stored base level holds this number.
    static constexpr qint32 kBaseLevelMark = 347;

    // `thread` is the profile's thread ("mpl" when null): its timers fire there.
    explicit IMProfileBase(IIMProfilesFactory* factory, QMEmbeddedThread* thread = nullptr);
    ~IMProfileBase() override;
    IMProfileBase(const IMProfileBase&) = delete;
    IMProfileBase& operator=(const IMProfileBase&) = delete;

    // The profile this base belongs to.
    virtual IIMProfile* profileInterface() = 0;
    // A new node of the profile's network, and a copy of one (same children handles).
    virtual IMContactHandle createContact() = 0;
    virtual IMContactHandle cloneContact(const IMContactHandle& node) = 0;

    IIMProfilesFactory* factory() const { return factory_; }
    QMEmbeddedThread* profileThread() const { return thread_; }
    StatExt& statExt() { return statExt_; }
    QMByteArray serializeToByteArray() const { return statExt_.toByteArray(); }
    void deserializeFromByteArray(const QMByteArray& bytes) { statExt_.fromByteArray(bytes); }

    // Profile flags
    bool hasFlag(quint32 mask) const { return (flags_.load() & mask) != 0; }
    void addFlags(quint32 f) { flags_.fetch_or(f); }
    void removeFlags(quint32 f) { flags_.fetch_and(~f); }
    quint32 flags() const { return flags_.load(); }

    // The tree. The lock is recursive; hold it across a walk.
    std::recursive_mutex& contactTreeMutex() const { return treeMutex_; }
    IMContactHandleList imGroups() const;
    IMContactHandleList currentGroupsList() const;
    void appendImGroupToList(const IMContactHandle& group);
    bool removeGroupFromList(const IMContactHandle& group);
    IMContactHandle contactByUid(const QMString& uid) const;
    IMContactHandle groupForContact(const IMContactHandle& contact) const;
    bool contactExist(const IMContactHandle& contact) const;
    bool groupExist(const IMContactHandle& group) const;

    // Change brackets. Every structural change of the tree happens between the two; the second posts
    // the change set to ContactListChanger on "serializer" and raises handleContactListChanged. Nested
    // captures are counted: only the outermost merge reports.
    void captureContactList();
    void mergeChangesAndReleaseContactList();
    void releaseCapturedContactList();
    bool isContactListCaptured() const;

    // The merge hash: uid -> contact of the previous tree, used while a server list is applied.
    IMContactHash& mergeHash() { return mergeHash_; }
    // Empties the merge hash and forgets the contacts the sweep took out.
    void mergeHashListClear() {
        mergeHash_.clear();
        sweptOut_.clear();
    }
    // Refills the merge hash from every group's children; with `takeChildren` the groups are emptied.
    // `clearFlags` come off every group and child on the same walk (a list clears Confirmed this way).
    // A server list begins here: it gets a new listNumber, and the groups count what it names.
    void rebuildContactsHash(bool takeChildren = false, quint32 clearFlags = 0);
    // Where each uid of the tree was last placed (see ContactPlaceIndex); kept across lists by the merge
    // that uses it. Tree locked.
    ContactPlaceIndex& places() { return places_; }
    // Fills the index from the tree when it is empty or has drifted far from the tree (a merge keeps it
    // in step; changes made outside one are found by the merge's fallback search). Tree locked.
    void preparePlaces();
    // The child that `group` (a place the index named) holds under `uid`, if that group is still one of
    // the profile's; null otherwise. `heldBy` receives the group's handle when the child is found. Tree
    // locked.
    IMContactHandle childPlacedIn(const IIMContact* group, const QMString& uid,
                                  IMContactHandle* heldBy = nullptr) const;
    // A server list begins without a merge hash: it gets a new listNumber, the groups count what it
    // names and lose `clearGroupFlags`. Its contacts are not walked.
    void beginList(quint32 clearGroupFlags);
    // The number of the server list being merged (see IMContactBase::noteListed); 0 when none is.
    quint32 listNumber() const { return listNumber_; }
    void endList() { listNumber_ = 0; }
    // A Temporary contact that the sweep of a list took out of its group: populateNotInListGroup
    // considers it as it does what is left in the merge hash. Tree locked.
    void noteSweptOut(const IMContactHandle& contact) { sweptOut_.append(contact); }
    // Every contact left in the merge hash, or swept out, that is Temporary and in no group goes to the
    // not-in-list group.
    void populateNotInListGroup();
    // The not-in-list group (LocalGroup), made and appended on first use.
    IMContactHandle notInListGroup();

    // The contact-list file, "<escaped pid>_cl.dat" in the profiles folder.
    QMString contactListPath() const;
    void startSaveTimer(int ms);
    bool isSaveTimerActive() const;
    void cancelSaveTimer();
    // Takes the tree now and writes it on "serializer".
    void saveContactListInBackground();
    // Writes the tree now; false when the write failed (the previous file stays).
    bool forceSaveContactListNow();
    // Reads the file into the tree (replacing it); a missing file leaves the tree empty, a damaged one
    // is set aside. False when nothing was read.
    bool loadContactList();
    QMByteArray contactListToBytes() const;
    bool contactListFromBytes(const QMByteArray& bytes);

    // Birthdays: raises GenericObserver::contactBirthdayAfterDays when the next birthday is near.
    static std::optional<int> daysUntilBirthday(const QMDate& birthDate, const QMDate& today);
    void checkContactBirthday(const IMContactHandle& contact);

    // Typing expiry: every 5 s, a child whose notice is older than 10 s stops typing and handleTyping
    // (contact, false) is raised once.
    void startTypingTimer();
    // Cancels the save and typing timers; call it on the profile's thread, where they fire.
    void stopTimers();
    void checkTyping();

    // The stored base level: the int 347.
    void serialize(QMExtDataStream& stream) override;

protected:
    // Tells the app that a contact stopped typing.
    virtual void resetContactTyping(const IMContactHandle& contact);
    // A new, empty not-in-list group node (LocalGroup set).
    virtual IMContactHandle createNotInListGroup();

private:
    void reportChanges(const ContactListChangeSet& changes);
    // The children of all groups, counted once per group that holds them.
    qsizetype childrenCount() const;
    // Drops the views of the captured tree, giving those still held their own copy. Tree locked.
    void endCapture();

    IIMProfilesFactory* factory_;
    StatExt statExt_;
    std::atomic<quint32> flags_{0};
    mutable std::recursive_mutex treeMutex_;
    IMContactHandleList groups_;
    IMContactHash mergeHash_;
    IMContactHandleList sweptOut_;
    ContactPlaceIndex places_;
    int captureDepth_ = 0;
    quint32 listNumber_ = 0;
    // The groups when the outermost capture began; each keeps a record of its changes until the end.
    std::optional<IMContactHandleList> captured_;
    // While a stored list is read: the uids of the groups read so far (contactExist answers from it).
    std::optional<QSet<QMString>> storedUids_;
    IMContactHandleList capturedClones_;
    QMEmbeddedThread* thread_;
    mutable std::mutex saveCallMutex_; // the timer is restarted from any thread
    platform::ScopedDelayedCall saveCall_;
    platform::ScopedDelayedCall typingCall_;
};
