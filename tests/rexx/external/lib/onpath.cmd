/* Found along PATH by path.rex. */
return 'onpath.cmd got' arg(1)
