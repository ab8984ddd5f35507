/* A small library for the module loader tests; SAMPLE_ANSWER tells the
   copies apart. */
int sample_answer(void) { return SAMPLE_ANSWER; }
