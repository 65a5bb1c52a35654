// Read by ThreadSanitizer at start-up (only in a -DQLX_TSAN=ON build). The
// libraries named here are built without it, so their own locking and their
// worker pools are invisible to it and show up as false reports.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libgdal.so\n"
           "deadlock:libgdal.so\n"
           "called_from_lib:libtbb.so\n"
           "race:libtbb.so\n";
}
