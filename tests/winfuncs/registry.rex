/* The registry functions over the settings store: the current key, its name
   and path, enumerations, the three value types, and the failure texts. */
helpers = value('TAMRIN_TEST_DIR', , 'ENVIRONMENT')'/helpers'
store = value('ZENDRIK_REGISTRY_DIR', , 'ENVIRONMENT')

say 'no key:' RegistryQueryValue('x')
say 'count:' RegistryOpenKey('a', 'b') '|' RegistryOpenRoot() '|' RegistryFlush(1)
say 'root:' RegistryOpenRoot('hkey_local_machine') RegistryCurrentKey()
say 'root:' RegistryOpenRoot('XYZ') RegistryCurrentKey()
say 'create:' RegistryCreateKey('Software\Zendrik\Test') RegistryCurrentKey() '|' RegistryCurrentKeyPath()
say 'set:' RegistrySetValue('Text', 'some text') RegistrySetValue('Number', '4294967295', 'dword'),
  RegistrySetValue('Bytes', '258', 'Binary') RegistrySetValue('Zero', ' -0', 'REG_DWORD'),
  RegistrySetValue('Q', 'x', 'QWORD')
say 'query:' RegistryQueryValue('text') '|' RegistryQueryValue('NUMBER') '|' RegistryQueryValue('Bytes'),
  '|' RegistryQueryValue('Zero')
say 'missing:' RegistryQueryValue('Nothing')
call RegistryCreateKey 'Beta'
call RegistryOpenRoot 'HKEY_CURRENT_USER'
call RegistryOpenKey 'Software\Zendrik\Test'
call RegistryCreateKey 'Alpha'
say 'not below Alpha:' RegistryOpenKey('HKEY_CURRENT_USER\Software\Zendrik\Test')
call RegistryOpenRoot 'HKEY_CURRENT_USER'
call RegistryOpenKey 'HKEY_CURRENT_USER\Software\Zendrik\Test'
say 'path:' RegistryCurrentKeyPath()

/* each name once, then "0", then the first again */
list = ''
do 3; list = list RegistryEnumSubKeys(); end
say 'subkeys:' list
list = ''
do 6; list = list RegistryEnumValues(); end
say 'values:' list

/* the current key name is dropped from a key only at a "\" */
call RegistryOpenRoot 'HKEY_CURRENT_USER'
say 'prefix:' RegistryOpenKey('HKEY_CURRENT_USER\Software') RegistryCurrentKeyPath()
say 'no boundary:' RegistryOpenKey('Softwarex')
say 'still:' RegistryCurrentKeyPath()
r = RegistryOpenKey(copies('k', 256))
say 'too long:' left(r, 20)'...'substr(r, pos(' under', r))
say 'long path:' RegistryCreateKey(copies('k\', 100)'end') length(RegistryCurrentKeyPath())

say 'connect:' RegistryConnect('', 'HKEY_CLASSES_ROOT')
say 'connect:' RegistryConnect('no-such-computer.invalid')
say 'connect:' RegistryConnect('', 'HKEY_USERS') RegistryCurrentKey()
say 'close:' RegistryClose() RegistryCurrentKey() RegistryCurrentKeyPath() RegistryQueryValue('x')
say 'user ends in a line feed:' (right(ShowCurrentUser(), 1) = '0a'x)

/* what the registry functions write to ExecOptions the engine reads in the next run */
call RegistryOpenRoot 'HKEY_CURRENT_USER'
call RegistryCreateKey 'Software\Zendrik\Rexx\ExecOptions'
call RegistrySetValue 'OBJECT_CODE', '1'
say 'compile only:'
'tamrin' helpers'/say_ran.rex'
call RegistrySetValue 'OBJECT_CODE', 0, 'DWORD'
say 'run again:'
'tamrin' helpers'/say_ran.rex'

/* a read-only hive file */
call RegistryFlush
call RegistryClose
'tamrin' helpers'/readonly_hive.rex' store'/HKEY_CURRENT_USER.db'
'tamrin' helpers'/registry_readonly.rex'
