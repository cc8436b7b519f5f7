// Small helpers around GMime 3: one-time initialisation and owning pointers for its
// reference-counted objects, so no path forgets an unref.
#pragma once

// GLib names a struct member "signals", which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QString>

#include <memory>

void EnsureGMime();

template <typename T> struct TGObjectUnref {
    void operator()(T* Object) const {
        if (Object) {
            g_object_unref(Object);
        }
    }
};
template <typename T> using TGObjectPtr = std::unique_ptr<T, TGObjectUnref<T>>;

// Bytes of a GMime stream from its start.
QByteArray GMimeStreamBytes(GMimeStream* Stream);
// Text of a GMime string that GMime hands over (freed here); empty for null.
QString TakeGString(char* Text);
