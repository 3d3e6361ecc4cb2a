// The sheets through which the user changes a contact list held by the core. The chat screen of a KVIM
// conference uses the member sheet: it lists the conference's members and removes the one picked,
// straight through the core profile (the outcome comes back through the contact-list nodes).
// Main thread.
#pragma once

#include "Classes/contacts/buddy.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "Classes/uikit/widgets/alerts.h"

class ModifyCL : public QObject {
    Q_OBJECT
public:
    explicit ModifyCL(QObject* parent = nullptr);
    ~ModifyCL() override;

    // Shows the member sheet of a KVIM conference from `item`; nothing for any other contact.
    void initForRemoveContactFromConference(const BuddyPtr& conference, QObject* item);
    // The member at `index` leaves the conference; the cancel button (or any index past the members),
    // or a conference that is gone meanwhile, does nothing. Returns the operation id, 0 when nothing
    // was sent.
    unsigned performRemoveContactFromMMPConference(int index);

    QStringList participants() const { return participantsUids_; }
    uikit::KVActionSheet* sheet() const { return sheet_; }

private:
    std::weak_ptr<Buddy> buddy_;
    QStringList participantsUids_;
    QPointer<uikit::KVActionSheet> sheet_;
};
