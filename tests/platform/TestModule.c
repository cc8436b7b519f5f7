/* A module with one export, loaded by the loader tests. */
int test_module_answer(void) { return 42; }
