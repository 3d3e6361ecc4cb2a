// What the app keeps in a core contact's app-object slot: its Buddy (a contact) or its Group (a group
// node). The slot is read and written under the contact's lock; the object itself lives on the main
// thread and is owned by its account's BuddyList, which clears the slot before letting the object go.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"

class Buddy;
class Group;

class ContactAppObject {
public:
    virtual ~ContactAppObject() = default;
    virtual Buddy* asBuddy() { return nullptr; }
    virtual Group* asGroup() { return nullptr; }

    // The object in the slot of `contact` (taken under its lock), or null.
    static ContactAppObject* of(const IMContactHandle& contact);
    // Puts `object` (or null) into the slot of `contact`.
    static void set(const IMContactHandle& contact, ContactAppObject* object);
};
