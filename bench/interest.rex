/* A savings and currency ledger: amounts held in cents, split into units and
   cents with % and //, monthly compound interest at 20 digits, fees and
   exchange at fixed rates, yearly statements */
numeric digits 20
accounts = 2500
grandcents = 0
do a = 1 to accounts
  cents = 100000 + a * 1234                 /* opening balance in cents */
  rate = 1 + (150 + a // 9 * 25) / 100000    /* monthly factor */
  fees = 0
  do month = 1 to 120
    cents = cents * rate
    cents = format(cents, , 0)              /* round to whole cents */
    if month // 12 = 0 then do
      fee = 250 + cents % 10000
      cents = cents - fee
      fees = fees + fee
    end
    if month // 3 = 0 then cents = cents + 5000 * (a // 4)
  end
  units = cents % 100
  rest = cents // 100
  euros = format(cents * 0.9134 / 100, , 2)
  grandcents = grandcents + cents
  growth = (1 + a // 9 / 400) ** 12
  if a // 250 = 0 then
    say right(a, 4) right(units, 10)'.'right(rest, 2, 0) right(euros, 12),
        right(fees % 100, 6)'.'right(fees // 100, 2, 0) format(growth, , 6)
end
say 'total' grandcents % 100'.'right(grandcents // 100, 2, 0),
    'mean' format(grandcents / accounts / 100, , 2)
