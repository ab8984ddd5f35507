/* Called by nested_error.rex: fails to compile. */
say 'never runs'
x = (1 +
