/*
 * Both functions hold the contact's scoped access while they touch its slot; without that access a
 * read gives null and a write does nothing.
 */
#include "Classes/contacts/appobject.h"

#include "mprotolib/improfileslib/iimcontact.h"

ContactAppObject* ContactAppObject::of(const IMContactHandle& contact) {
    IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
    return c ? static_cast<ContactAppObject*>(c->appObject()) : nullptr;
}

void ContactAppObject::set(const IMContactHandle& contact, ContactAppObject* object) {
    IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
    if (c)
        c->setAppObject(object);
}
