// Owning handles for libzip's objects, each freed by its own function, so no path through
// the archive code leaves an archive, an entry or a source behind.
#pragma once

#include <zip.h>

#include <memory>

struct TZipDiscard {
    void operator()(zip_t* Archive) const { zip_discard(Archive); }
};
struct TZipFileClose {
    void operator()(zip_file_t* File) const { zip_fclose(File); }
};
struct TZipSourceFree {
    void operator()(zip_source_t* Source) const { zip_source_free(Source); }
};
struct TZipErrorFini {
    void operator()(zip_error_t* Error) const { zip_error_fini(Error); }
};

// An archive that is discarded (nothing written) unless it is released to zip_close.
using TZipHandle = std::unique_ptr<zip_t, TZipDiscard>;
using TZipFileHandle = std::unique_ptr<zip_file_t, TZipFileClose>;
// A source that is freed unless libzip took it over (zip_file_add, zip_open_from_source).
using TZipSourceHandle = std::unique_ptr<zip_source_t, TZipSourceFree>;
