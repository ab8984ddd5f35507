/* Two program files calling each other 50 levels deep. */
say 'depth' ping(50)
