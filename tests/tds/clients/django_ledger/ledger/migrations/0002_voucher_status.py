from django.db import migrations, models


class Migration(migrations.Migration):
    dependencies = [("ledger", "0001_initial")]
    operations = [migrations.AddField(model_name="voucher", name="status", field=models.IntegerField(default=0))]
