/* Amortisation tables for a range of loans: powers, running balances, FORMAT */
numeric digits 12
total = 0
do loan = 1 to 4000
  principal = 1000 + loan * 137.25
  rate = (3 + loan // 7 * 0.25) / 1200
  months = 12 * (1 + loan // 5)
  pay = principal * rate / (1 - (1 + rate) ** -months)
  bal = principal; interest = 0
  do m = 1 to months
    i = bal * rate
    interest = interest + i
    bal = bal - (pay - i)
  end
  total = total + interest
  if loan // 500 = 0 then say right(loan, 4) format(pay, 8, 2) format(interest, 10, 2) format(bal, 4, 4)
end
say 'total interest' format(total, , 2)
