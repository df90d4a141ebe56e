// libte_engine.so is the te_ffi archive linked whole; this unit only gives the
// shared library a source of its own.
