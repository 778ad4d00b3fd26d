#pragma once

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

// libjpeg reports fatal errors through error_exit, which must not return.
// It jumps back to the caller's setjmp; C++ exceptions are not thrown through
// the C library's frames. Between the setjmp and the jump no local with a
// destructor may live, and what is read after the jump lives behind a
// pointer.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;

    // Sets up `cinfo` to report to this manager; warnings are not printed.
    void attach(jpeg_common_struct& cinfo) {
        cinfo.err = jpeg_std_error(&pub);
        pub.error_exit = [](j_common_ptr failed) {
            std::longjmp(reinterpret_cast<JpegErrorManager*>(failed->err)->jump, 1);
        };
        pub.output_message = [](j_common_ptr) {
        };
    }
};
