/* After start-up every name of the package's table is registered, and both
   command environments answer; a name registered to the package whose entry
   the package lacks ends in error 96, never in a silent result. */
names = 'Spawn WinTappin WinSetKeyWindow FindWindow',
  'GetProfile SetProfile Stack86Status GetREXXFileName GetREXXDirectory WinMem',
  'WinVersion WinSound WinShellPrint WinShellExecute WinShellFind CopyToClipboard',
  'GetFromClipboard WinSendMessage WinPostMessage WinShowWindow DosCopy _Copy',
  'MessageBox QuestionBox CancelBox PromptBox ChoiceBox',
  'RegistryConnect RegistryOpenRoot RegistryOpenKey RegistryEnumSubKeys',
  'RegistryEnumValues RegistryQueryValue RegistrySetValue RegistryCreateKey',
  'RegistryCurrentKey RegistryCurrentKeyPath RegistryClose RegistryFlush ShowCurrentUser',
  'BackupEventLog ClearEventLog EventLogBackup EventLogClear EventLogClose',
  'EventLogDeregisterEventSource EventLogGetNumberOfRecords EventLogGetOldestRecord',
  'EventLogNotifyChange EventLogOpenBackup EventLogOpen EventLogRead',
  'EventLogRegisterEventSource EventLogReportEvent'
missing = ''
do i = 1 to words(names)
  if rxfuncquery(word(names, i)) \= 0 then missing = missing word(names, i)
end
say 'not registered:' missing
say 'lower case finds the group:' registrycurrentkey()

address GLOBALV 'SELECT x'
say 'GLOBALV rc' rc
address Orvane 'GLOBALV SELECT x'
say 'Orvane rc' rc

call rxfuncadd 'NoEntryYet', 'Fendel', 'NoSuchGroupEntry'
signal on syntax
x = NoEntryYet()
say 'no error'
exit
syntax:
say 'error' rc 'on line' sigl
