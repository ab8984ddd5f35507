/* With /T compile errors are still found: an unclosed comment. */
say 'this line must not run'
/* never closed
