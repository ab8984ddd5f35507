/* Reads and tries to change a read-only hive. */
say 'open:' RegistryOpenKey('Software\Zendrik\Test') 'query:' RegistryQueryValue('Text')
say 'set:' RegistrySetValue('Text', 'changed')
say 'create:' RegistryCreateKey('Another')
