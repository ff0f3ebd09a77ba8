// Fuzzes the account file's records ("users.dat"): any bytes read as records, in file order,
// complete records only, every text within its field; written back and read again they give
// the same records. No digest is computed here (each costs 600,000 rounds).
#include "FuzzCheck.h"
#include "protocol/accounts/AccountFile.h"
#include "protocol/accounts/Login.h"

using namespace ravset;
using namespace ravset::accounts;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content = fuzz::Bytes(data, size);
    const QList<AccountRecord> records = DecodeRecords(content);
    Require(records.size() == content.size() / RecordSize);
    for (const AccountRecord &record : records) {
        Require(record.userName.size() <= NameMax);
        Require(record.accessLevel.size() <= LevelMax);
        Require(record.registrationDate.size() <= DateMax);
        Require(record.salt.size() == SaltSize && record.digest.size() == DigestSize);
        Require(IsLatin1(record.userName) && IsLatin1(record.accessLevel));
        RightsOf(record);
    }
    const QByteArray written = EncodeRecords(records);
    Require(written.size() == records.size() * RecordSize);
    const QList<AccountRecord> again = DecodeRecords(written);
    Require(again.size() == records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        Require(again[i].userName == records[i].userName && again[i].accessLevel == records[i].accessLevel);
        Require(again[i].salt == records[i].salt && again[i].digest == records[i].digest);
        Require(again[i].registrationDate == records[i].registrationDate);
        Require(RightsOf(again[i]) == RightsOf(records[i]));
    }
    Require(EncodeRecords(again) == written);
    return 0;
}
