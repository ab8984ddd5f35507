/* The smallest page. */
say 'Hello, world!'
